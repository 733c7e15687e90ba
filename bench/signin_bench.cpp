// The CPU cost of the sign-in pieces: one password check (100000 PBKDF2 rounds), and what every
// authenticated request pays for its token. The end-to-end rate is signin_bench.py's.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>

#include "auth/passwords.h"
#include "auth/secret_cipher.h"
#include "auth/token.h"

namespace {

// Signs the token in BM_CheckToken and is the value BM_DecryptStoredPassword puts in the
// environment; check_token must get the same key as make_token.
constexpr const char* kKey = "bench-secret-key";

// Unix seconds one hour ahead of the system clock.
std::int64_t later() {
    return std::chrono::duration_cast<std::chrono::seconds>(
               std::chrono::system_clock::now().time_since_epoch())
               .count() +
           3600;
}

void BM_VerifyPassword(benchmark::State& state) {
    // Hashed once outside the loop, so that only the check is timed.
    const auto stored = tbn::hash_password("correct horse");
    for (auto _ : state) benchmark::DoNotOptimize(tbn::verify_password("correct horse", stored));
}
// Runs with 1, 2, 4 and 8 threads and reports wall-clock time, which shows whether parallel checks
// slow each other down.
BENCHMARK(BM_VerifyPassword)->Unit(benchmark::kMillisecond)->UseRealTime()->ThreadRange(1, 8);

void BM_CheckToken(benchmark::State& state) {
    const auto token = tbn::make_token(tbn::Claims{"42", later()}, kKey);
    // Taking the hour off again gives the present, so the token stays unexpired however long the
    // loop runs.
    const auto now = later() - 3600;
    for (auto _ : state) benchmark::DoNotOptimize(tbn::check_token(token, kKey, now));
}
BENCHMARK(BM_CheckToken)->Unit(benchmark::kMicrosecond);

void BM_DecryptStoredPassword(benchmark::State& state) {
    // Set before the first cipher call; the final 1 replaces a value already in the environment.
    setenv("TBN_SECRET_KEY", kKey, 1);
    const auto token = *tbn::encrypt_secret("database password");
    for (auto _ : state) benchmark::DoNotOptimize(tbn::decrypt_stored_password(token));
}
BENCHMARK(BM_DecryptStoredPassword)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
