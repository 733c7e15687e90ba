// The built-in folders as the build generates them: one table per folder, sorted by name in
// byte order. Constant data; any thread.
#pragma once

#include <span>

#include "assets/embedded_files.h"

namespace tbn::assets::generated {

std::span<const EmbeddedFile> english_table();
std::span<const EmbeddedFile> shared_table();
std::span<const EmbeddedFile> translations_table();
std::span<const EmbeddedFile> privacy_table();
std::span<const EmbeddedFile> apppackage_table();
std::span<const EmbeddedFile> image_table();
std::span<const EmbeddedFile> demo_table();

}  // namespace tbn::assets::generated
