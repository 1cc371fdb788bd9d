// Exceptions of the uplink library, and the standard errors it raises beside them.
#pragma once

#include <exception>
#include <stdexcept>
#include <string>
#include <vector>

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

// Framing, decoding and file errors. Some are raised with several values (a text, the
// envelope, the payload) and some with the error they stand for: values() keeps the
// values in order, cause() the underlying error, and what() is the values joined by "; ".
class KVXBinaryException : public KvxException {
public:
    explicit KVXBinaryException(const std::string& text = {}) : KvxException(text), values_{text} {}
    explicit KVXBinaryException(std::vector<std::string> values, std::exception_ptr cause = nullptr)
        : KvxException(join(values)), values_(std::move(values)), cause_(std::move(cause)) {}

    const std::vector<std::string>& values() const noexcept { return values_; }
    const std::exception_ptr& cause() const noexcept { return cause_; }

private:
    static std::string join(const std::vector<std::string>& values) {
        std::string text;
        for (std::size_t i = 0; i < values.size(); ++i) {
            if (i) text += "; ";
            text += values[i];
        }
        return text;
    }

    std::vector<std::string> values_;
    std::exception_ptr cause_;
};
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
