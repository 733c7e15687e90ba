// Content types of output and template files by name, and the URL form of an output's name.
// Pure; any thread.
#pragma once

#include <string>
#include <string_view>

namespace tbn::api {

// Word by ".docx", the text kinds by `output_content_type`, the spreadsheet type otherwise.
std::string_view content_type_for_file(std::string_view file_name);
// ".csv", ".json", ".xml", ".html"/".htm" with their types; "text/plain" for the rest.
std::string_view output_content_type(std::string_view file_name);

// "/api/reports/download/" and the name with every byte but A-Z a-z 0-9 - . _ ~ percent-encoded.
std::string report_download_url(std::string_view file_name);

}  // namespace tbn::api
