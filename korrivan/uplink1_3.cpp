/*
 * Checks the linked protobuf runtime against the uplink schema's generated code and exposes that
 * schema's file descriptor.
 */
#include "korrivan/uplink1_3.hpp"

#include <google/protobuf/descriptor.h>
#include <google/protobuf/stubs/common.h>

namespace korrivan {

void verify_schema_runtime()
{
    GOOGLE_PROTOBUF_VERIFY_VERSION;
}

const google::protobuf::FileDescriptor& uplink_schema()
{
    return *pb::GatewayMessage::descriptor()->file();
}

}  // namespace korrivan
