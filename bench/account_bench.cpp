// The account layer's costs, each against a reference in the same run: a
// session item read (decrypt and parse included) against a plain read of a
// file of the same size; a request through the worker, token steps and all,
// against a bare libcurl GET of the same address on the local fake service;
// and the token step alone against the same bare GET.
#include "account/accountclient.h"
#include "account/sessionstore.h"
#include "account/tokenmanager.h"
#include "bench/bench_pair.h"
#include "tests/account/accountfolder.h"
#include "tests/account/fakeservice.h"
#include "tests/account/tokenfixture.h"

#include <benchmark/benchmark.h>

#include <thread>

namespace
{
namespace k = orvanta::kestrune::internal;

// Both per-item costs and their ratio, the reference timed in the same
// iteration.
template <class Ours, class Reference>
void timeAgainst (benchmark::State& state, Ours&& ours, Reference&& reference)
{
    const auto t = qvbench::timePairTotals (state, 1, [] {}, ours, reference);
    if (t.items > 0 && t.referenceSeconds > 0.0)
    {
        state.counters["ns_per_item"] = t.oursSeconds * 1e9 / double (t.items);
        state.counters["reference_ns_per_item"] = t.referenceSeconds * 1e9 / double (t.items);
        state.counters["ratio_vs_reference"] = t.oursSeconds / t.referenceSeconds;
    }
}

struct Rig
{
    kestrunetest::TemporaryAccountHome home;
    kestrunetest::FakeService service;
    k::ClientConfig config;
    bool ok = false;

    Rig()
    {
        curl_global_init (CURL_GLOBAL_ALL);
        juce::String problem;
        if (! service.start (problem))
            return;
        k::setCertificateAuthorityFile (service.caFile());
        config = kestrunetest::testConfig (service.base());
        config.signInResultSiteBase = service.base() + "/signed-in";
        // Signed in with a token of our own making, signed by a key the store knows.
        const auto& key = kestrunetest::firstKey();
        const auto t = kestrunetest::standardToken (config, key, k::nowSeconds());
        ok = k::writeSessionItem (config.clientId, k::storedKeysToJson ({ { key.kid, key.verification() } }), "TOKEN_KEYS")
             && k::writeSessionItem (config.clientId, k::stampCreationDate (kestrunetest::responseText (t, key)), "TOKEN");
    }

    static Rig& get()
    {
        static Rig rig;
        return rig;
    }

    std::string bareGet (const std::string& url) const { return service.raw (url).body; }
};

void BM_SessionItemRead (benchmark::State& state)
{
    auto& rig = Rig::get();
    if (! rig.ok)
        return state.SkipWithError ("no fake service");
    const auto size = k::readFileText (k::sessionFilePath()).size();
    const auto plain = k::accountFolderPath() + "plain";
    k::writeFileText (plain, std::string (size, 'x'));
    std::string a, b;
    timeAgainst (state, [&] { a = k::readSessionItem (rig.config.clientId, "TOKEN"); },
                       [&] { b = k::readFileText (plain); });
    benchmark::DoNotOptimize (a);
    benchmark::DoNotOptimize (b);
    state.counters["file_bytes"] = (double) size;
}
BENCHMARK (BM_SessionItemRead)->UseManualTime()->Unit (benchmark::kMicrosecond);

void BM_RequestThroughTheWorker (benchmark::State& state)
{
    auto& rig = Rig::get();
    if (! rig.ok)
        return state.SkipWithError ("no fake service");
    k::AccountClient client (rig.config);
    const auto url = rig.service.base() + "/bytes?n=1000";
    auto viaWorker = [&] {
        bool done = false;
        client.downloadFile (url, [&] (const orvanta::kestrune::Response&) { done = true; });
        while (! done)
        {
            client.dispatchCompletions();
            std::this_thread::yield();
        }
    };
    viaWorker();   // learns the server's clock once
    std::string body;
    timeAgainst (state, viaWorker, [&] { body = rig.bareGet (url); });
    benchmark::DoNotOptimize (body);
}
BENCHMARK (BM_RequestThroughTheWorker)->UseManualTime()->Unit (benchmark::kMillisecond)->Iterations (40);

void BM_TokenStep (benchmark::State& state)
{
    auto& rig = Rig::get();
    if (! rig.ok)
        return state.SkipWithError ("no fake service");
    k::TokenManager tokens (rig.config);
    tokens.noteServerTime (k::nowTicks());
    k::AccessTokenResult r;
    const auto url = rig.service.base() + "/bytes?n=1000";
    std::string body;
    timeAgainst (state, [&] { r = tokens.getAccessTokenResult (false); }, [&] { body = rig.bareGet (url); });
    if (r.accessToken.empty() || ! r.error.empty())
        state.SkipWithError ("not signed in");
    state.counters["network_requests"] = tokens.networkRequests();
}
BENCHMARK (BM_TokenStep)->UseManualTime()->Unit (benchmark::kMicrosecond)->Iterations (200);
} // namespace
