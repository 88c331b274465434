/*
 * Tests the string map's hash and the iteration order its callers see. HashKey is FNV-style over
 * signed characters, sampling only some characters of long keys, and bucket numbers are taken
 * modulo 17. Iteration walks buckets in ascending order and, within a bucket, yields the most
 * recently added key first. Replacing a value keeps the key's place, keys are case-sensitive, and
 * the empty key is valid.
 */
#include "server/http/CMapStringToString.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {
// GetNextAssoc advances p, and p becomes null after the last entry, which ends the loop.
std::vector<std::string> Keys(const CMapStringToString& map)
{
    std::vector<std::string> keys;
    std::string key, value;
    for (POSITION p = map.GetStartPosition(); p;) {
        map.GetNextAssoc(p, key, value);
        keys.push_back(key);
    }
    return keys;
}

// The keys of the parameter command, one row per bucket in ascending order, in the order that
// iteration yields when they are added in reverse.
const std::vector<std::pair<int, std::vector<std::string>>> kSetKeys = {
    {0, {"room_width", "render_errors"}},
    {2, {"gain_2000", "listener_azimuth"}},
    {3, {"gain_1000", "gain_8000", "render_mode"}},
    {4, {"room_height", "head_track_elevation"}},
    {6, {"reflect_floor", "head_track_azimuth"}},
    {7, {"reverb_time"}},
    {8, {"reflect_ceiling", "gain_irlen", "capture"}},
    {9, {"room_depth"}},
    {11, {"gain_0125", "gain_4000"}},
    {13, {"listener_x", "listener_y", "listener_z", "head_tracking"}},
    {14, {"reflect_wall", "gain_0250", "gain_0500", "listener_elevation"}},
};

TEST(CMapStringToString, HashIsSampledFnvWithSignedCharacters)
{
    // The empty key gives the offset basis; one character multiplies by the prime before the
    // exclusive or.
    EXPECT_EQ(CMapStringToString::HashKey(""), 2166136261u);
    EXPECT_EQ(CMapStringToString::HashKey("a"), (2166136261u * 16777619u) ^ 'a');
    // Ten characters or more: every (n / 10 + 1)-th character only.
    EXPECT_EQ(CMapStringToString::HashKey("listener_x"), CMapStringToString::HashKey("lxsxexex_y"));
    // Nine characters: every character counts, so the x's change the hash.
    EXPECT_NE(CMapStringToString::HashKey("listener_"), CMapStringToString::HashKey("lxsxexexe"));
    // A byte above 127 is sign-extended before the exclusive or.
    EXPECT_EQ(CMapStringToString::HashKey("\xe9"), (2166136261u * 16777619u) ^ 0xffffffe9u);
}

TEST(CMapStringToString, ParameterKeysFallIntoTheirBuckets)
{
    for (const auto& [bucket, keys] : kSetKeys)
        for (const std::string& key : keys)
            EXPECT_EQ(CMapStringToString::HashKey(key) % 17, static_cast<std::uint32_t>(bucket)) << key;
}

TEST(CMapStringToString, IteratesBucketsInOrderAndLaterKeysFirst)
{
    std::vector<std::string> listed, expectedForward, expectedReverse;
    for (const auto& row : kSetKeys) {
        listed.insert(listed.end(), row.second.begin(), row.second.end());
        // Inserted in listed order, each bucket comes back reversed because later keys come first.
        expectedForward.insert(expectedForward.end(), row.second.rbegin(), row.second.rend());
        // Inserted in reverse, each bucket comes back in listed order.
        expectedReverse.insert(expectedReverse.end(), row.second.begin(), row.second.end());
    }
    CMapStringToString forward;
    for (const std::string& key : listed)
        forward.SetAt(key, "1");
    EXPECT_EQ(Keys(forward), expectedForward);

    CMapStringToString reverse;
    for (auto key = listed.rbegin(); key != listed.rend(); ++key)
        reverse.SetAt(*key, "1");
    EXPECT_EQ(Keys(reverse), expectedReverse);
}

TEST(CMapStringToString, ReplacingAValueKeepsItsPlace)
{
    CMapStringToString map;
    map.SetAt("listener_x", "1");
    map.SetAt("listener_y", "2");
    map.SetAt("listener_x", "3");
    // Both keys hash to bucket 13; listener_y was added later, so it comes first, and resetting
    // listener_x does not move it.
    EXPECT_EQ(Keys(map), (std::vector<std::string>{"listener_y", "listener_x"}));
    std::string value;
    ASSERT_TRUE(map.Lookup("listener_x", value));
    EXPECT_EQ(value, "3");
    EXPECT_EQ(map.GetCount(), 2);
}

TEST(CMapStringToString, KeysAreCaseSensitiveAndMayBeEmpty)
{
    CMapStringToString map;
    map.SetAt("Room", "a");
    map.SetAt("", "b");
    std::string value;
    EXPECT_FALSE(map.Lookup("room", value));
    ASSERT_TRUE(map.Lookup("", value));
    EXPECT_EQ(value, "b");
    EXPECT_TRUE(map.RemoveKey("Room"));
    EXPECT_FALSE(map.RemoveKey("Room"));
    EXPECT_EQ(Keys(map), std::vector<std::string>{""});
    map.RemoveAll();
    EXPECT_TRUE(map.IsEmpty());
    // After RemoveAll there is no start position, so an iteration loop runs no times.
    EXPECT_EQ(map.GetStartPosition(), nullptr);
}
} // namespace
