#!/usr/bin/python3
"""Independent side of the stored-secret check: Fernet from python3-cryptography, keyed with the
URL-safe Base64 of SHA-256(secret). Reads FERNET_SECRET and FERNET_TEXT from the environment.

    fernet_check.py encrypt   -> prints the token of FERNET_TEXT
    fernet_check.py decrypt   -> prints the plaintext of the token FERNET_TEXT (exit 1 if invalid)
"""
import base64
import hashlib
import os
import sys

from cryptography.fernet import Fernet, InvalidToken


def main() -> int:
    secret = os.environ["FERNET_SECRET"].encode()
    text = os.environ["FERNET_TEXT"].encode()
    fernet = Fernet(base64.urlsafe_b64encode(hashlib.sha256(secret).digest()))
    if sys.argv[1] == "encrypt":
        sys.stdout.write(fernet.encrypt(text).decode())
        return 0
    try:
        sys.stdout.buffer.write(fernet.decrypt(text))
    except InvalidToken:
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
