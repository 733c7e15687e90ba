// Passwords, the stored-secret cipher, random names, login tokens and request authentication.
// Everything here is thread-safe; see each header for what needs the database lock.
#pragma once

#include "auth/authenticate.h"
#include "auth/base64.h"
#include "auth/crypto.h"
#include "auth/passwords.h"
#include "auth/random_text.h"
#include "auth/secret_cipher.h"
#include "auth/secret_key.h"
#include "auth/token.h"
#include "auth/users.h"
