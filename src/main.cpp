// Tabulon's entry: command line, data directory, configuration database, banner, server.
#include <spdlog/cfg/env.h>
#include <spdlog/sinks/stdout_color_sinks.h>
#include <spdlog/spdlog.h>

#include <cstdio>
#include <exception>
#include <iostream>
#include <memory>
#include <optional>
#include <stdexcept>

#include "api/app/app_packages.h"
#include "api/routes.h"
#include "auth/secret_key.h"
#include "datasources/data_source.h"
#include "demo/demo.h"
#include "http/body_file.h"
#include "http/server.h"
#include "platform/crash.h"
#include "platform/descriptors.h"
#include "platform/environment.h"
#include "platform/memory.h"
#include "service/staged_template.h"
#include "startup.h"
#include "store/schema.h"
#include "store/templates.h"
#include "transfer/import_leftovers.h"
#include "util/scratch_files.h"
#include "util/text_spool.h"

namespace {

using namespace tbn;

// The data folders and the open configuration database; null after printing a folder error.
std::unique_ptr<store::SharedDb> open_data_dir(const store::DataDirs& dirs) {
    if (auto made = store::create_data_dirs(dirs); !made) {
        std::cerr << "Error: " << made.error().message << std::endl;
        return nullptr;
    }
    // The key file lies in the base folder, so the folders have to be made first. A failure here
    // returns before the database is opened.
    if (auto keyed = ensure_secret_key(dirs.base / "secret.key"); !keyed) {
        std::cerr << "Error: " << kSecretKeyVariable << " is not set and " << keyed.error().message
                  << std::endl;
        return nullptr;
    }
    api::remove_staged_packages(dirs.apks);
    auto db = store::open_config_db(dirs.db);
    if (db) {
        {
            // The block gives the lock back before remove_import_leftovers, which is handed the
            // shared database and not the locked one.
            auto locked = store::lock_db(*db);
            service::remove_staged_uploads(locked, dirs.templates);
        }
        transfer::remove_import_leftovers(*db, dirs);
    }
    return db;
}

// Prints a failure; the start goes on either way. true when demo records were rewritten.
bool relocalize_demo(store::Db& db, const store::DataDirs& dirs) {
    auto changed = demo::relocalize_demo_content(db, dirs);
    if (!changed)
        std::cerr << "Failed to switch demo data language: " << changed.error().message
                  << std::endl;
    // False stands for a failure as well as for nothing to rewrite; prepare_config_db announces a
    // switch only on true, and seed_demo ignores the result.
    return changed && *changed;
}

// Prints a failure or a change; the start goes on either way.
void follow_demo_data_dir(store::Db& db, const store::DataDirs& dirs) {
    auto moved = demo::follow_demo_data_dir(db, dirs);
    if (!moved)
        std::cerr << "Failed to point the demo data source at this data directory: "
                  << moved.error().message << std::endl;
    else if (*moved)
        std::cout << "Demo data source now points at this data directory" << std::endl;
}

// Prints a failure or a change; the start goes on either way.
void follow_templates_folder(store::Db& db, const store::DataDirs& dirs) {
    auto moved = store::follow_templates_folder(db, dirs.templates);
    if (!moved)
        std::cerr << "Failed to point templates at this data directory: " << moved.error().message
                  << std::endl;
    else if (*moved > 0)
        std::cout << "Templates now point at this data directory: " << *moved << std::endl;
}

// The demo road: prepare the database, force the demo seeding, end.
int seed_demo(const store::DataDirs& dirs) {
    auto shared = open_data_dir(dirs);
    if (!shared) return 1;
    auto db = store::lock_db(*shared);
    store::create_config_tables(db);
    relocalize_demo(db, dirs);
    follow_demo_data_dir(db, dirs);
    follow_templates_folder(db, dirs);
    auto seeded = demo::seed_demo_content(db, dirs, true);
    if (!seeded) {
        std::cerr << "Injection failed: " << seeded.error().message << std::endl;
        // Ends the process at once, without destructors or exit handlers; the message is out
        // already because std::endl flushed it.
        std::_Exit(1);
    }
    std::cout << "Demo data injected (data sources / datasets / demo templates)" << std::endl;
    return 0;
}

// The order matters: info is the default level, and the levels from the environment variable
// SPDLOG_LEVEL are loaded after it so that they win. Logs go to stderr, apart from the banner and
// the start messages on stdout. Call it once, as spdlog throws when a logger name is registered
// twice.
void start_logging() {
    auto logger = spdlog::stderr_color_mt("tabulon");
    spdlog::set_default_logger(logger);
    spdlog::set_level(spdlog::level::info);
    spdlog::cfg::load_env_levels();
}

// One write transaction, which a second server starting on the same folder waits for: it then
// finds the tables, roles and demo content made and adds none of them again.
class StartTransaction {
  public:
    explicit StartTransaction(store::Db& db) {
        // Each try waits one busy timeout: the other's seeding may take longer on a slow machine.
        for (int attempt = 0; attempt < 6; ++attempt) {
            // emplace destroys the failed transaction of the last try before it makes the next
            // one. After six failures the last one is still in place, so its error can be put in
            // the exception.
            transaction_.emplace(db, true);
            if (transaction_->begun()) return;
        }
        throw std::runtime_error("Failed to prepare the database: " +
                                 transaction_->begun().error().message);
    }
    void commit() {
        // serve and main catch nothing, so a failed commit ends the start before an address is
        // bound.
        if (auto done = transaction_->commit(); !done)
            throw std::runtime_error("Failed to prepare the database: " + done.error().message);
    }

  private:
    std::optional<store::Transaction> transaction_;
};

// Runs all the preparation inside one StartTransaction, tables first because the later steps use
// them. A failed demo step only prints its message and the commit still follows, so the tables and
// roles are kept; a failure to begin or commit throws.
void prepare_config_db(store::Db& db, const store::DataDirs& dirs) {
    StartTransaction start(db);
    store::create_config_tables(db);
    store::seed_roles(db);
    store::localise_builtin_names(db);
    if (relocalize_demo(db, dirs))
        std::cout << "Pre-seeded demo data switched to this edition's language" << std::endl;
    follow_demo_data_dir(db, dirs);
    follow_templates_folder(db, dirs);
    auto seeded = demo::seed_demo_content(db, dirs, false);
    if (!seeded)
        std::cerr << "Failed to inject demo data: " << seeded.error().message << std::endl;
    else if (*seeded)
        std::cout << "Built-in demo data injected (demo data sources / datasets / demo reports)"
                  << std::endl;
    start.commit();
}

// Picks the hint by searching the error text, case-sensitively. "Permission denied" matches
// through "denied" and gets the hint that names permissions; "Address already in use" matches
// neither word and gets the plain one.
std::string bind_hint(const std::string& error) {
    bool denied =
        error.find("denied") != std::string::npos || error.find("permission") != std::string::npos;
    return denied ? "Port may be in use or permission denied. Try another port (--port 18080)."
                  : "Port may already be in use. Try another port (--port 18080).";
}

int serve(const CommandLine& options, platform::Environment env, store::DataDirs dirs) {
    start_logging();
    init_connectors();
    auto shared = open_data_dir(dirs);
    if (!shared) return 1;
    {
        // The block releases the lock before the shared handle is moved into the state below.
        auto db = store::lock_db(*shared);
        prepare_config_db(db, dirs);
    }
    std::cout << banner_text() << std::flush;

    std::string address = fmt::format("{}:{}", options.host, options.port);
    // dirs and env are moved from here; the lines below therefore read the folders through
    // state->dirs.
    auto state =
        std::make_shared<api::AppState>(std::move(shared), std::move(dirs), std::move(env));
    auto router = std::make_shared<http::Router>();
    api::configure_routes(*router, state);

    http::ServerOptions server_options;
    server_options.address = address;
    server_options.body_file_dir = state->dirs.incoming;
    server_options.max_connections = platform::connection_budget();
    server_options.give_back_memory = platform::give_back_free_memory;
    // Both cleanups run before the server is bound, so no request of this process can have a file
    // in the folder yet.
    http::remove_body_files(server_options.body_file_dir);
    remove_leftover_files(state->dirs.incoming, kSpoolFilePrefix);
    server_options.on_handler_crash = [](std::string_view description) {
        platform::report_crash(description);
    };
    auto server = http::Server::bind(std::move(server_options), router);
    if (!server) {
        const std::string& error = server.error().message;
        // Relies on report_startup_failure not returning: the code after it dereferences server
        // without another check.
        platform::report_startup_failure(
            fmt::format("Failed to bind {}: {} (hint: {})", address, error, bind_hint(error)));
    }
    platform::mark_listening();
    std::cout << "Server started: http://" << address << std::endl;
    (*server)->run();
    return 0;
}

}  // namespace

// The process-wide settings come first. The environment then goes into the choice of the data
// folders and into the parsing of the command line, so it is moved into serve only at the end.
// With both the seeding and the help option given, seeding wins, as it is tested first.
int main(int argc, char** argv) {
    platform::keep_freed_memory_for_reuse(argv);
    platform::install_crash_hook();
    platform::raise_open_file_limit();
    std::vector<std::string> args(argv, argv + argc);
    // The environment is read here once; what runs later gets it handed down.
    platform::Environment env = platform::read_environment();
    store::DataDirs dirs = store::resolve_data_dirs(env.data_dir);
    CommandLine options = parse_command_line(args, web_host_setting(env), web_port_setting(env));
    if (options.seed_demo) return seed_demo(dirs);
    if (options.help) {
        std::cout << usage_text() << std::endl;
        return 0;
    }
    return serve(options, std::move(env), std::move(dirs));
}
