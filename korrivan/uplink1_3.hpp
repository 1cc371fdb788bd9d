#pragma once
// The one way into the uplink schema's generated classes, which live in
// korrivan::pb (so that `using namespace korrivan;` does not clash with the
// library's own Event, Command and the rest). The library names the two
// envelopes through the aliases below.

// glibc's <sys/sysmacros.h> defines function-like macros named after
// SoftwareVersion's fields; they would mangle the generated accessors.
#ifdef major
#undef major
#endif
#ifdef minor
#undef minor
#endif

#include "uplink1_3.pb.h"

#ifdef major
#undef major
#endif
#ifdef minor
#undef minor
#endif

namespace google::protobuf {
class FileDescriptor;
}

namespace korrivan {

using RawProtoBuffGatewayMessage = pb::GatewayMessage;
using RawProtoBuffHostMessage = pb::HostMessage;

// Fails the process early if the protobuf runtime linked in is older than
// the one the schema was generated for.
void verify_schema_runtime();

// The schema's file descriptor, registered in the generated pool.
const google::protobuf::FileDescriptor& uplink_schema();

}  // namespace korrivan
