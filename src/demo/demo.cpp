#include "demo/demo.h"

namespace tbn::demo {

Result<bool> relocalize_demo_content(Db&) { return false; }

Result<bool> seed_demo_content(Db&, bool) { return false; }

}  // namespace tbn::demo
