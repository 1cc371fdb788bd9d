// Exceptions of the uplink library, and the standard errors it raises beside them.
#pragma once

#include <stdexcept>
#include <string>

namespace korrivan {

// Base of every error the library raises; what() is the error's text.
class Exception : public std::runtime_error {
public:
    explicit Exception(const std::string& text = {}) : std::runtime_error(text) {}
};

// ---- Standard errors (the language-level failures the library reports) ----
class TypeError : public Exception { using Exception::Exception; };
class ValueError : public Exception { using Exception::Exception; };
class AttributeError : public Exception { using Exception::Exception; };
class LookupError : public Exception { using Exception::Exception; };
class KeyError : public LookupError { using LookupError::LookupError; };
class IndexError : public LookupError { using LookupError::LookupError; };
class ArithmeticError : public Exception { using Exception::Exception; };
class OverflowError : public ArithmeticError { using ArithmeticError::ArithmeticError; };
class ZeroDivisionError : public ArithmeticError { using ArithmeticError::ArithmeticError; };
class RuntimeError : public Exception { using Exception::Exception; };
class NotImplementedError : public RuntimeError { using RuntimeError::RuntimeError; };

// Errors of the protobuf layer: a message serialised with required fields unset,
// and bytes that do not parse.
class ProtobufError : public Exception { using Exception::Exception; };
class EncodeError : public ProtobufError { using ProtobufError::ProtobufError; };
class DecodeError : public ProtobufError { using ProtobufError::ProtobufError; };

// ---- The library's own tree ----
class KvxException : public Exception { using Exception::Exception; };
class KorrivanException : public Exception { using Exception::Exception; };

class KVXBinaryException : public KvxException { using KvxException::KvxException; };
class DecodeCRCFailure : public KVXBinaryException { using KVXBinaryException::KVXBinaryException; };
class DecodeProtoBufFailure : public KVXBinaryException { using KVXBinaryException::KVXBinaryException; };
class DecodeMessageFailure : public KVXBinaryException { using KVXBinaryException::KVXBinaryException; };
class DecodeFileFailure : public KVXBinaryException { using KVXBinaryException::KVXBinaryException; };
class DecodeHeaderFailure : public KVXBinaryException { using KVXBinaryException::KVXBinaryException; };
class StringTerminatorFailure : public KVXBinaryException { using KVXBinaryException::KVXBinaryException; };
class UnknownMessageType : public KvxException { using KvxException::KvxException; };

class KorrivanTimeException : public KorrivanException { using KorrivanException::KorrivanException; };
class KorrivanNodeIdException : public KorrivanException { using KorrivanException::KorrivanException; };
class KorrivanGroupIdException : public KorrivanException { using KorrivanException::KorrivanException; };
class FailureCodeException : public KorrivanException { using KorrivanException::KorrivanException; };
class CommandParameterNotSet : public KorrivanException { using KorrivanException::KorrivanException; };
class MessageParameterError : public KorrivanException { using KorrivanException::KorrivanException; };
class DiagnosticTypeException : public KorrivanException { using KorrivanException::KorrivanException; };
class ResponseFailureException : public KorrivanException { using KorrivanException::KorrivanException; };
class DataSampleTypeException : public KorrivanException { using KorrivanException::KorrivanException; };

class ParameterException : public Exception { using Exception::Exception; };
class UnknownDiagnosticType : public Exception { using Exception::Exception; };
class UnknownDataSampleType : public Exception { using Exception::Exception; };

}  // namespace korrivan
