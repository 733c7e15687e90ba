/*
 * Turns stored data-source records into connector settings and back, and decides which targets may
 * be connected to. Reading deciphers the password, while writing takes two steps: `seal_password`
 * makes the token and `stored_form` puts it in the record. `refuse_unreachable_source` is the one
 * check behind both the test before storing and the one before connecting.
 */
#include "service/connection_settings.h"

#include <utility>

#include "auth/secret_cipher.h"
#include "auth/stored_connection.h"

namespace tbn::service {

Result<ConnectionSettings> connection_settings_from_row(const store::Statement& row) {
    auto stored = store::stored_connection_from_row(row);
    if (!stored) return std::unexpected(stored.error());
    return decipher_connection(*std::move(stored));
}

Result<ConnectionSettings> load_dataset_connection(store::Db& db, std::int64_t data_source_id) {
    // The cause of the failure is dropped here, be it a missing row or a password that cannot be
    // deciphered.
    if (auto settings = load_connection_settings(db, data_source_id)) return *std::move(settings);
    return fail(ErrorKind::Refused, "Associated data source not found");
}

Result<std::string> seal_password(std::string_view plain) {
    auto token = encrypt_secret(plain);
    if (!token) return fail(token.error().message);
    return *token;
}

// The plain password in `settings` is deliberately not copied; only the token passed in reaches
// the record.
store::StoredConnection stored_form(const ConnectionSettings& settings,
                                    std::string enciphered_password) {
    return store::StoredConnection{.db_type = settings.db_type,
                                   .host = settings.host,
                                   .port = settings.port,
                                   .user = settings.user,
                                   .enciphered_password = std::move(enciphered_password),
                                   .database = settings.database,
                                   .file_path = settings.file_path};
}

Result<> refuse_unreachable_source(const DataSource& source) {
    if (auto allowed = check_data_source(source); !allowed) {
        // Only the text of the connector's error is kept, its kind becomes `Refused`.
        return fail(ErrorKind::Refused, allowed.error().message);
    }
    return {};
}

Result<> refuse_config_db_source(const ConnectionSettings& settings,
                                 const std::filesystem::path& config_db) {
    const auto source = build_data_source(settings.db_type, settings, config_db);
    // A kind without a connector has no target to check and passes, whereas `reachable_source`
    // refuses it as unsupported.
    return source ? refuse_unreachable_source(*source) : Result<>{};
}

Result<DataSource> reachable_source(const ConnectionSettings& settings,
                                    const std::filesystem::path& config_db, KindWording wording) {
    auto source = build_data_source(settings.db_type, settings, config_db);
    if (!source) {
        std::string text = "Unsupported database type";
        if (wording == KindWording::NamesKind) text += ": " + settings.db_type;
        return fail(ErrorKind::Unsupported, std::move(text));
    }
    if (auto refused = refuse_unreachable_source(*source); !refused) {
        return std::unexpected(refused.error());
    }
    return *std::move(source);
}

}  // namespace tbn::service
