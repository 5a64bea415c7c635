// JSON documents as the tool writes them, through nlohmann-json so that every
// byte of a name is escaped as JSON requires.
#pragma once

#include <nlohmann/json.hpp>

#include <cstdint>
#include <string>
#include <vector>

namespace msa {

// For people and scripts: numbers held as float are written in the shortest
// form that reads back as the same float (0.8, not 0.800000011920929), and
// keys keep the order written.
using FloatJson =
    nlohmann::basic_json<nlohmann::ordered_map, std::vector, std::string, bool, std::int64_t, std::uint64_t, float>;

// Indents for dumped: the whole document on one line, or two blanks a level.
enum : int { JSON_ONE_LINE = -1, JSON_INDENTED = 2 };

// An array of count floats, in either kind of document.
template <class Json>
Json floats(const float* values, int count)
{
    Json array = Json::array();
    for (int k = 0; k < count; k++)
        array.push_back(values[k]);
    return array;
}

// The document's text. Bytes that are not UTF-8 become U+FFFD, so the text
// is always valid UTF-8.
template <class Json>
std::string dumped(const Json& doc, int indent)
{
    return doc.dump(indent, ' ', false, Json::error_handler_t::replace);
}

} // namespace msa
