/*
 * Checks the exception hierarchy by throwing each class and testing which catch clauses take it.
 * Each table row gives the class's expected place under the three family roots: KvxException,
 * KVXBinaryException and KorrivanException. raiser builds a thrower for a class, and caught_by
 * runs that thrower against a single catch clause. Every row must also be caught as Exception and
 * as std::exception. The last two tests check the text returned by what() and the parent families
 * of the standard-style errors.
 */
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "korrivan/krv3_errors.hpp"

namespace korrivan {
namespace {

// One row of the table: the class name used as the failure trace, its thrower, and the expected
// catch result for each of the three roots.
struct Family {
    std::string name;
    std::function<void()> raise;
    bool kvx, kvx_binary, korrivan;
};

// Each class in the table is thrown from a string, so each one must be constructible from a single
// text argument.
template <class E>
std::function<void()> raiser() {
    return [] { throw E("text of the error"); };
}

// Reports whether a Root clause catches the throw; any other exception type counts as false rather
// than escaping the test.
template <class Root>
bool caught_by(const std::function<void()>& raise) {
    try {
        raise();
    } catch (const Root&) {
        return true;
    } catch (...) {
        return false;
    }
    // Reached only when raise returns without throwing, which also counts as not caught.
    return false;
}

TEST(Krv3Errors, EachClassIsCaughtByItsOwnRootOnly) {
    // Some rows are in one family but not the others, such as UnknownMessageType, which is a
    // KvxException but not a binary one. The last five rows belong to none of the three roots.
    const Family table[] = {
        {"KvxException", raiser<KvxException>(), true, false, false},
        {"KVXBinaryException", raiser<KVXBinaryException>(), true, true, false},
        {"DecodeCRCFailure", raiser<DecodeCRCFailure>(), true, true, false},
        {"DecodeProtoBufFailure", raiser<DecodeProtoBufFailure>(), true, true, false},
        {"DecodeMessageFailure", raiser<DecodeMessageFailure>(), true, true, false},
        {"DecodeFileFailure", raiser<DecodeFileFailure>(), true, true, false},
        {"DecodeHeaderFailure", raiser<DecodeHeaderFailure>(), true, true, false},
        {"StringTerminatorFailure", raiser<StringTerminatorFailure>(), true, true, false},
        {"UnknownMessageType", raiser<UnknownMessageType>(), true, false, false},
        {"KorrivanException", raiser<KorrivanException>(), false, false, true},
        {"KorrivanTimeException", raiser<KorrivanTimeException>(), false, false, true},
        {"KorrivanNodeIdException", raiser<KorrivanNodeIdException>(), false, false, true},
        {"KorrivanGroupIdException", raiser<KorrivanGroupIdException>(), false, false, true},
        {"FailureCodeException", raiser<FailureCodeException>(), false, false, true},
        {"CommandParameterNotSet", raiser<CommandParameterNotSet>(), false, false, true},
        {"MessageParameterError", raiser<MessageParameterError>(), false, false, true},
        {"DiagnosticTypeException", raiser<DiagnosticTypeException>(), false, false, true},
        {"ResponseFailureException", raiser<ResponseFailureException>(), false, false, true},
        {"DataSampleTypeException", raiser<DataSampleTypeException>(), false, false, true},
        {"ParameterException", raiser<ParameterException>(), false, false, false},
        {"UnknownDiagnosticType", raiser<UnknownDiagnosticType>(), false, false, false},
        {"UnknownDataSampleType", raiser<UnknownDataSampleType>(), false, false, false},
        {"ValueError", raiser<ValueError>(), false, false, false},
        {"TypeError", raiser<TypeError>(), false, false, false},
    };
    for (const auto& row : table) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(caught_by<KvxException>(row.raise), row.kvx);
        EXPECT_EQ(caught_by<KVXBinaryException>(row.raise), row.kvx_binary);
        EXPECT_EQ(caught_by<KorrivanException>(row.raise), row.korrivan);
        // These two hold for every row, including the five outside all three roots.
        EXPECT_TRUE(caught_by<Exception>(row.raise));
        EXPECT_TRUE(caught_by<std::exception>(row.raise));
    }
}

// what() returns the constructor's text exactly, with nothing added before or after it.
TEST(Krv3Errors, TextFormIsTheTextGiven) {
    try {
        throw DecodeCRCFailure("CRC mismatch");
    } catch (const std::exception& e) {
        EXPECT_STREQ(e.what(), "CRC mismatch");
    }
}

TEST(Krv3Errors, StandardErrorsKeepTheirFamilies) {
    EXPECT_TRUE(caught_by<LookupError>(raiser<KeyError>()));
    EXPECT_TRUE(caught_by<ArithmeticError>(raiser<OverflowError>()));
    EXPECT_TRUE(caught_by<RuntimeError>(raiser<NotImplementedError>()));
    // TypeError and EncodeError are siblings of ValueError, not subclasses, so a ValueError
    // handler lets them pass.
    EXPECT_FALSE(caught_by<ValueError>(raiser<TypeError>()));
    EXPECT_FALSE(caught_by<ValueError>(raiser<EncodeError>()));
}

}  // namespace
}  // namespace korrivan
