// What a relay compares before it sends a received message on: the fields the message was
// decoded to. While the fields it holds are still those, the message goes out with the
// bytes it came with (a body absent or empty, shorter or longer than the fields say); once
// one of them has changed, with what the fields hold.
#pragma once

#include <tuple>

namespace korrivan {

template <class... Fields>
class DecodedFields {
public:
    // Called at the end of decoding.
    void keep(const Fields&... fields) { _decoded = std::tuple<Fields...>(fields...); }
    // Whether `fields` are the ones kept; before keep(), whether they are all as a received
    // object is built, unset.
    bool unchanged(const Fields&... fields) const { return _decoded == std::tie(fields...); }

private:
    std::tuple<Fields...> _decoded{};
};

}  // namespace korrivan
