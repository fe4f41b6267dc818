#pragma once
// Analytics hits read back from a real HTTPS recorder on 127.0.0.1.

#include "Engine/Analytics/GoogleAnalytics4.h"

#include "LocalServer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <map>
#include <string>
#include <utility>
#include <vector>

// One hit: the query of a "POST /g/collect?..." request as its keys and raw values, in order.
struct CHit {
    std::string query;
    std::vector<std::pair<std::string, std::string>> keys;

    bool Has(const std::string& key) const { return Find(key) != nullptr; }
    // The hit's number in its session ("_s"), 0 without one.
    int Number() const { return Has("_s") ? std::atoi((*this)["_s"].c_str()) : 0; }
    // The value of a key, or "<absent>".
    std::string operator[](const std::string& key) const
    {
        const std::string* value = Find(key);
        return value ? *value : "<absent>";
    }

private:
    const std::string* Find(const std::string& key) const
    {
        for (const auto& [name, value] : keys)
            if (name == key)
                return &value;
        return nullptr;
    }
};

inline CHit ParseHit(const CRecordedRequest& request)
{
    CHit hit;
    const std::string prefix = "POST /g/collect?";
    const size_t end = request.requestLine.rfind(" HTTP/");
    if (request.requestLine.rfind(prefix, 0) != 0 || end == std::string::npos)
        return hit;
    hit.query = request.requestLine.substr(prefix.size(), end - prefix.size());
    size_t start = 0;
    while (start <= hit.query.size()) {
        size_t next = hit.query.find('&', start);
        if (next == std::string::npos)
            next = hit.query.size();
        const std::string pair = hit.query.substr(start, next - start);
        const size_t equals = pair.find('=');
        hit.keys.emplace_back(pair.substr(0, equals), equals == std::string::npos ? "" : pair.substr(equals + 1));
        start = next + 1;
    }
    return hit;
}

// The hits in the order the client numbered them ("_s"): requests run in parallel, so the
// recorder may receive them in another order.
inline std::vector<CHit> HitsInSendingOrder(const CRecording& recording)
{
    std::vector<CHit> hits;
    for (const CRecordedRequest& request : recording.requests)
        hits.push_back(ParseHit(request));
    std::stable_sort(hits.begin(), hits.end(), [](const CHit& a, const CHit& b) { return a.Number() < b.Number(); });
    return hits;
}

inline std::vector<std::string> EventNames(const std::vector<CHit>& hits)
{
    std::vector<std::string> names;
    for (const CHit& hit : hits)
        names.push_back(hit["en"]);
    return names;
}

// Each key's value; "<absent>" for a key the hit must not carry.
inline void ExpectKeys(const CHit& hit, const std::map<std::string, std::string>& expected)
{
    for (const auto& [key, value] : expected)
        EXPECT_EQ(hit[key], value) << key << " in " << hit.query;
}

// Base of the suites that send hits: one recorder per suite, empty at the start of each test.
class CHitRecorderTest : public testing::Test {
protected:
    static void SetUpTestSuite() { s_Recorder = new CHttpRecorder(EServerCertificate::kTrusted); }
    static void TearDownTestSuite()
    {
        delete s_Recorder;
        s_Recorder = nullptr;
    }
    void SetUp() override { s_Recorder->Clear(); }

    // Hits go to the recorder; clock and random numbers are the client's own unless set.
    static CAnalyticsOptions RecorderOptions()
    {
        CAnalyticsOptions options;
        options.host = "localhost";
        options.port = s_Recorder->Port();
        return options;
    }

    // The hits of a test, its clients' "end" included, in sending order.
    static std::vector<CHit> Hits(size_t count)
    {
        std::vector<CHit> hits = HitsInSendingOrder(s_Recorder->WaitFor(count));
        EXPECT_EQ(hits.size(), count);
        hits.resize(count);
        return hits;
    }

    static inline CHttpRecorder* s_Recorder = nullptr;
};
