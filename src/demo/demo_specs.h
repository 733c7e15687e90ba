// The demo content as data: the 17 demo datasets (their queries from the store), the 6 demo
// templates and the texts that differ by edition. This edition seeds the English set; the
// Chinese set is known only so that content a Chinese edition seeded can be recognised.
// Constant tables; safe from any thread.
#pragma once

#include <string_view>
#include <vector>

#include "store/demo_records.h"

namespace tbn::demo {

using DemoDatasetSpec = store::DemoDataset;

struct DemoTemplateSpec {
    std::string_view asset_path, name, description;
};

// Table order; only the descriptions depend on the language.
std::vector<DemoDatasetSpec> demo_dataset_specs(bool english);
// Table order; the i-th record of either language describes the same workbook.
std::vector<DemoTemplateSpec> demo_template_specs(bool english);

// The part of an asset path after its last "/".
std::string_view asset_file_name(std::string_view asset_path);

inline constexpr std::string_view kDemoDatabaseAsset = "en/demo_data.db";
inline constexpr std::string_view kOtherDemoDatabaseAsset = "cn/demo_data.db";

// This edition's texts.
inline constexpr std::string_view kSourceName = "Local SQLite Demo";
inline constexpr std::string_view kSourceDescription = "Built-in demo SQLite database";
inline constexpr std::string_view kGroupName = "Demo Reports";
inline constexpr std::string_view kYearDisplay = "Year";
inline constexpr std::string_view kYearPlaceholder = "e.g. 2024";
inline constexpr std::string_view kYearDefault = "2024";
inline constexpr std::string_view kDepartmentDisplay = "Department";
inline constexpr std::string_view kDepartmentDefault = "Sales";
inline constexpr std::string_view kDepartmentOptions = "Sales,Marketing,Engineering,Finance,HR";
inline constexpr store::DemoParamTexts kParamTexts{kYearDisplay,       kYearDefault,
                                                   kYearPlaceholder,   kDepartmentDisplay,
                                                   kDepartmentDefault, kDepartmentOptions};

// The Chinese edition's texts, recognised and rewritten by the switch.
inline constexpr std::string_view kOtherSourceName = "本地SQLite演示库";
inline constexpr std::string_view kOtherSourceDescription = "内置演示SQLite数据库";
inline constexpr std::string_view kOtherGroupName = "演示报表";
inline constexpr std::string_view kOtherYearDisplay = "年份";
inline constexpr std::string_view kOtherYearPlaceholder = "例如 2024";
inline constexpr std::string_view kOtherDepartmentDisplay = "部门";
inline constexpr std::string_view kOtherDepartmentDefault = "销售部";
inline constexpr std::string_view kOtherDepartmentOptions = "销售部,市场部,工程部,财务部,人事部";
// The year's default is the same in both.
inline constexpr store::DemoParamTexts kOtherParamTexts{
    kOtherYearDisplay,       kYearDefault,           kOtherYearPlaceholder, kOtherDepartmentDisplay,
    kOtherDepartmentDefault, kOtherDepartmentOptions};

// The demo database below the uploads folder, wherever the data directory lies.
inline constexpr std::string_view kDemoDatabaseUnderUploads = "data/demo/demo_data.db";

}  // namespace tbn::demo
