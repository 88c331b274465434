/*
 * Implements the fixed 17-bucket map. A key's hash, taken modulo the table size, picks a bucket;
 * each bucket is a singly linked list of heap Assoc nodes, and new nodes are pushed at its head.
 * Find serves Lookup, operator[] and Adopt, and compares the stored hash before the key text. An
 * iteration position is a node pointer. At the end of a bucket, GetNextAssoc recomputes the bucket
 * from the node's stored hash and moves to the next non-empty one.
 */
#include "server/http/CMapStringToString.h"

// The block size is accepted and ignored.
CMapStringToString::CMapStringToString(int)
{
}

CMapStringToString::~CMapStringToString()
{
    RemoveAll();
}

std::uint32_t CMapStringToString::HashKey(std::string_view key)
{
    // FNV-1a over at most about ten characters spread along the key; characters are signed.
    std::uint32_t hash = 2166136261u;
    // Sampling example: a 25-character key gives step 3 and hashes indices 0, 3, …, 24 (nine
    // characters); keys up to 9 characters are hashed whole.
    const std::size_t step = key.size() / 10 + 1;
    for (std::size_t i = 0; i < key.size(); i += step) {
        // Sign extension: byte 0xE9 enters the hash as 0xFFFFFFE9.
        const auto c = static_cast<std::uint32_t>(static_cast<std::int32_t>(static_cast<signed char>(key[i])));
        hash = (hash * 16777619u) ^ c;
    }
    return hash;
}

CMapStringToString::Assoc* CMapStringToString::Find(std::string_view key, std::uint32_t hash) const
{
    // Keys differing only in unsampled characters share a hash, so the text comparison is what
    // decides a match.
    for (Assoc* a = buckets[hash % kHashTableSize]; a; a = a->next)
        if (a->hash == hash && a->key == key)
            return a;
    return nullptr;
}

bool CMapStringToString::Lookup(std::string_view key, std::string& value) const
{
    const Assoc* a = Find(key, HashKey(key));
    if (!a)
        return false;
    value = a->value;
    return true;
}

std::string& CMapStringToString::operator[](std::string_view key)
{
    const std::uint32_t hash = HashKey(key);
    if (Assoc* a = Find(key, hash))
        return a->value;
    Assoc*& head = buckets[hash % kHashTableSize];
    // Pushing at the head keeps the most recently added key first within its bucket.
    head = new Assoc{head, hash, std::string(key), std::string()};
    ++count;
    return head->value;
}

void CMapStringToString::SetAt(std::string_view key, std::string_view value)
{
    (*this)[key] = value;
}

void CMapStringToString::Adopt(std::string&& key, std::string&& value)
{
    const std::uint32_t hash = HashKey(key);
    // For an existing key, only the value is moved in; the caller's key is left as it was, and the
    // node keeps its place.
    if (Assoc* a = Find(key, hash)) {
        a->value = std::move(value);
        return;
    }
    Assoc*& head = buckets[hash % kHashTableSize];
    head = new Assoc{head, hash, std::move(key), std::move(value)};
    ++count;
}

bool CMapStringToString::RemoveKey(std::string_view key)
{
    const std::uint32_t hash = HashKey(key);
    // Walking the links themselves lets a head node and an inner node be unlinked the same way.
    for (Assoc** link = &buckets[hash % kHashTableSize]; *link; link = &(*link)->next) {
        Assoc* a = *link;
        if (a->hash == hash && a->key == key) {
            *link = a->next;
            delete a;
            --count;
            return true;
        }
    }
    return false;
}

void CMapStringToString::RemoveAll()
{
    for (Assoc*& head : buckets) {
        while (head) {
            Assoc* next = head->next;
            delete head;
            head = next;
        }
    }
    count = 0;
}

const CMapStringToString::Assoc* CMapStringToString::FirstFrom(int bucket) const
{
    for (int b = bucket; b < kHashTableSize; ++b)
        if (buckets[b])
            return buckets[b];
    return nullptr;
}

POSITION CMapStringToString::GetStartPosition() const
{
    return FirstFrom(0);
}

void CMapStringToString::GetNextAssoc(POSITION& position, std::string& key, std::string& value) const
{
    // The position must be non-null and point to a live node; removing that entry first leaves it
    // dangling.
    const auto* a = static_cast<const Assoc*>(position);
    key = a->key;
    value = a->value;
    position = a->next ? a->next : FirstFrom(static_cast<int>(a->hash % kHashTableSize) + 1);
}
