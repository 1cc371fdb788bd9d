// What a relay compares before it sends a received message on: the fields the message was
// decoded to. While the fields it holds are still those, the message goes out with the
// bytes it came with (a body absent or empty, shorter or longer than the fields say); once
// one of them has changed, with what the fields hold.
#pragma once

#include <optional>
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

// The same for a message whose fields come from one sub-message of its envelope: the
// sub-message as it came is kept too, to be put back in place of what an encoding of
// changed fields wrote there.
template <class Part, class... Fields>
class ReceivedPart {
public:
    // Called at the end of decoding with the sub-message (null when absent) and the fields.
    void keep(const Part* part, const Fields&... fields) {
        _part = part ? std::optional<Part>(*part) : std::nullopt;
        _fields.keep(fields...);
        _decoded = true;
    }
    // Whether the message was decoded and `fields` are the ones kept.
    bool unchanged(const Fields&... fields) const { return _decoded && _fields.unchanged(fields...); }
    // Puts the sub-message back as it came into `parent`, through its generated accessors.
    template <class Parent>
    void put_back(Parent& parent, Part* (Parent::*mutable_part)(), void (Parent::*clear_part)()) const {
        if (_part) *(parent.*mutable_part)() = *_part;
        else (parent.*clear_part)();
    }

private:
    std::optional<Part> _part;
    DecodedFields<Fields...> _fields;
    bool _decoded = false;
};

}  // namespace korrivan
