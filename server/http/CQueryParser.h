#pragma once

#include <cstddef>
#include <string>
#include <string_view>

class CMapStringToString;

// Splits name=value items separated by '&' into a parameter map in one pass, as the bytes come:
// items are stored in order, a later item with the same name replaces the value, values are decoded
// ('+' is a blank, '%' and up to two hexadecimal digits one byte) and end at a decoded zero byte;
// names are never decoded. An item without '=', or with '=' first, is a name with an empty value.
//
// Only the item in progress is buffered. A long one is collected into room of its largest possible
// size, decoded where it lies and handed to the map without a copy, so that a body costs about its
// own size once.
class CQueryParser
{
public:
    CQueryParser(CMapStringToString& parameters, int maxParameters);

    // Takes the next bytes, after which at most moreToCome follow; false once the map holds more
    // than maxParameters names, after which nothing more is stored.
    bool Feed(std::string_view bytes, std::size_t moreToCome = 0);
    // The bytes since the last '&' form the last item, also when there are none.
    bool Finish();

private:
    enum class Item { Open, Named, Whole }; // no '=' yet; name complete; '=' first: all of it is the name

    void Append(std::string_view bytes, std::size_t moreToCome);
    void Collect(std::string_view bytes, std::size_t moreToCome);
    void Store(std::string_view item);
    void StorePending();
    void Counted();

    CMapStringToString& parameters;
    const int maxParameters;
    Item state = Item::Open;
    std::string name;    // the item's name once its '=' has come
    std::string pending; // the item's bytes since its '=', or all of them before
    bool exceeded = false;
};

// Decodes a value in place from offset from on, cutting it at a decoded zero byte.
void DecodeQueryValue(std::string& text, std::size_t from = 0);
