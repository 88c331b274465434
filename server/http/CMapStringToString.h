#pragma once

#include <cstdint>
#include <string>
#include <string_view>

using POSITION = const void*;

// Text-to-text map with a fixed hash table of 17 buckets. Its iteration order is part of the
// interface: buckets in ascending order, and within a bucket the most recently added key first.
// Replacing the value of a key keeps its place.
class CMapStringToString
{
public:
    static constexpr int kHashTableSize = 17;

    explicit CMapStringToString(int blockSize = 10);
    CMapStringToString(const CMapStringToString&) = delete;
    CMapStringToString& operator=(const CMapStringToString&) = delete;
    ~CMapStringToString();

    static std::uint32_t HashKey(std::string_view key);

    int GetCount() const { return count; }
    bool IsEmpty() const { return count == 0; }
    bool Lookup(std::string_view key, std::string& value) const;
    void SetAt(std::string_view key, std::string_view value);
    // SetAt taking the texts over instead of copying them.
    void Adopt(std::string&& key, std::string&& value);
    // The value under key, added empty when the key is new.
    std::string& operator[](std::string_view key);
    bool RemoveKey(std::string_view key);
    void RemoveAll();

    // Iteration: a null position marks the end.
    POSITION GetStartPosition() const;
    void GetNextAssoc(POSITION& position, std::string& key, std::string& value) const;

private:
    struct Assoc {
        Assoc* next;
        std::uint32_t hash;
        std::string key;
        std::string value;
    };

    Assoc* Find(std::string_view key, std::uint32_t hash) const;
    const Assoc* FirstFrom(int bucket) const;

    Assoc* buckets[kHashTableSize] = {};
    int count = 0;
};
