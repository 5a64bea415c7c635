// scanInt and scanFloat against glibc's sscanf "%i%n" and "%f%n": the same
// success, the same value (floats bit for bit) and the same characters used,
// over a table of tricky tokens and a large number of random ones.
#include "number_scan.h"

#include <gtest/gtest.h>

#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <vector>

using namespace msa;

namespace {

// Both readers start from this same value. After a failed read it must still be there, which shows
// whether scanInt wrote to its output before giving up.
const int32_t UNTOUCHED_INT = 0x5a5a5a5a;
const uint32_t UNTOUCHED_FLOAT_BITS = 0x7fa5a5a5; // a NaN nobody produces

// Floats are compared by their bits throughout, so that -0 differs from 0 and a NaN can equal
// itself.
uint32_t bitsOf(float value)
{
    uint32_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    return bits;
}

// The inverse of bitsOf. It is needed because the untouched marker is given as bits, not as a
// number.
float floatOfBits(uint32_t bits)
{
    float value;
    std::memcpy(&value, &bits, sizeof value);
    return value;
}

// Returns an empty string when scanInt agrees with sscanf, else what differs.
std::string intDisagreement(const std::string& token)
{
    int expected = UNTOUCHED_INT;
    // %n stores a count only when matching gets that far, and it does not add to sscanf's result.
    // Success is therefore a result of exactly 1; empty input gives EOF, which counts as not
    // found.
    int used = -1;
    bool expectedFound = std::sscanf(token.c_str(), "%i%n", &expected, &used) == 1;
    int32_t value = UNTOUCHED_INT;
    // The scanner gets the token as a begin and an end pointer. It returns the position just after
    // the number, or null when there is none.
    const char* end = scanInt(token.c_str(), token.c_str() + token.size(), &value);
    char text[200];
    // Whether a number was found is settled first, since the value and length mean something only
    // when both readers found one.
    if (expectedFound != (end != nullptr)) {
        std::snprintf(text, sizeof text, "found: sscanf %d, scanInt %d", expectedFound, end != nullptr);
        return text;
    }
    long scanUsed = end ? end - token.c_str() : -1;
    if (!expectedFound) {
        if (value != UNTOUCHED_INT)
            return "scanInt changed the value on failure";
        return "";
    }
    // The length matters as much as the value: the next field of a line is read from where this
    // one stopped.
    if (value != expected || scanUsed != used) {
        std::snprintf(text, sizeof text, "sscanf %d (%d chars), scanInt %" PRId32 " (%ld chars)",
                      expected, used, value, scanUsed);
        return text;
    }
    return "";
}

// Takes the same steps as intDisagreement, but compares values by their bits.
std::string floatDisagreement(const std::string& token)
{
    float expected = floatOfBits(UNTOUCHED_FLOAT_BITS);
    int used = -1;
    bool expectedFound = std::sscanf(token.c_str(), "%f%n", &expected, &used) == 1;
    float value = floatOfBits(UNTOUCHED_FLOAT_BITS);
    const char* end = scanFloat(token.c_str(), token.c_str() + token.size(), &value);
    char text[200];
    if (expectedFound != (end != nullptr)) {
        std::snprintf(text, sizeof text, "found: sscanf %d, scanFloat %d", expectedFound,
                      end != nullptr);
        return text;
    }
    long scanUsed = end ? end - token.c_str() : -1;
    if (!expectedFound) {
        // The marker is a NaN, so comparing with == would report a change even when there was
        // none.
        if (bitsOf(value) != UNTOUCHED_FLOAT_BITS)
            return "scanFloat changed the value on failure";
        return "";
    }
    if (bitsOf(value) != bitsOf(expected) || scanUsed != used) {
        // %a prints the value exactly in hexadecimal, so two neighbouring floats look different in
        // the message.
        std::snprintf(text, sizeof text, "sscanf %a = %08x (%d chars), scanFloat %a = %08x (%ld chars)",
                      static_cast<double>(expected), bitsOf(expected), used,
                      static_cast<double>(value), bitsOf(value), scanUsed);
        return text;
    }
    return "";
}

// The table holds no expected values; sscanf supplies them. %i picks the base from the prefix:
// "010" is 8, "0x10" is 16, and "08" reads as 0 with one character used, since 8 is not an octal
// digit. "\xff" "1" is written as two literals because a hex escape would otherwise swallow the 1.
const char* const TRICKY_INTS[] = {
    "0", "-0", "+0", "7", "-7", "+7", "42", " 42", "\t\v\f\r 42", "123456789", "-123456789",
    "999999999", "1000000000", "1234567890", "-1234567890", "2147483647", "-2147483647",
    "2147483648", "-2147483648", "-2147483649", "4294967295", "4294967296", "4294967297",
    "9223372036854775807", "9223372036854775808", "-9223372036854775808",
    "-9223372036854775809", "18446744073709551615", "18446744073709551616",
    "99999999999999999999999999999", "-99999999999999999999999999999",
    // base prefixes
    "010", "-010", "+010", "00", "000", "0001", "08", "09", "0777", "0778", "037777777777",
    "040000000000", "0x10", "0X10", "0x1f", "0X1F", "-0x10", "+0x10", "0x7fffffff",
    "0x80000000", "-0x80000000", "0xffffffff", "0x100000000", "0xffffffffffffffff",
    "0x10000000000000000", "0x", "0X", "0xg", "0x 1", "-0x", "0b101", "0x0x1",
    // not numbers, or numbers with something glued on
    "", " ", "   \t", "+", "-", "+-1", "-+1", "--1", "- 1", "+ 1", "x", "abc", ".5", "-.5",
    "42abc", "42.5", "1e5", "1,000", "12 34", "12\t34", "0.5", "5-", "5+5", "\xff" "1",
    "\xc2\xa0" "1", "1\xc2\xa0",
};

// Ties show whether rounding is right. 16777217 lies halfway between the floats 16777216 and
// 16777218 and goes to the even one, 16777216, while 16777217.000000001 is just above halfway and
// must give 16777218. A scanner that drops late digits would miss the difference.
const char* const TRICKY_FLOATS[] = {
    "0", "-0", "+0", "0.0", "-0.0", "00.000", "1", "-1", "+1", "1.", "-1.", ".5", "-.5", "+.5",
    ".", "-.", "+.", "+", "-", "", "  ", " \t\v\f\r 2.5", "0.551018", "-24.000000", "7.4500000",
    "12.799999", "0.908796", "0.000000", "-0.000000", "1.000000",
    // exponents, whole and partial
    "5e", "5E", "5e+", "5e-", "5e+x", "5ex", "5e3", "5E3", "5e+3", "5e-3", "5e03", "1e38",
    "1e39", "-1e39", "3.4028235e38", "3.40282347e38", "3.4028236e38", "3.40282357e38",
    "3.40282356779733661637539395458142568448e38", "1e-38", "1.17549435e-38", "1.1754942e-38",
    "1e-45", "1.4e-45", "1.401298464324817e-45", "7e-46", "7.006492321624085e-46",
    "7.1e-46", "1e-46", "1e-50", "-1e-50", "1e-400", "1e400", "0e999999999999",
    "1e-99999999999999999999", "1e99999999999999999999", "0.0000001e7", "100000000e-8",
    ".e5", "e5", "1e5e5", "1.5e5.3", "1.5e+5+3",
    // rounding: ties and near ties of single precision
    "16777216", "16777217", "16777218", "16777219", "16777216.5", "16777217.000000001",
    "1.00000005960464477539062500", "1.000000059604644775390625001",
    "1.00000017881393432617187500", "0.1", "0.2", "0.3", "3.14159265358979323846264338327950288",
    "0.1000000000000000055511151231257827021181583404541015625",
    "123456789012345678901234567890", "0.000000000000000000000000000000000000000000001",
    "340282346638528859811704183484516925440", "340282356779733661637539395458142568448",
    "340282356779733661637539395458142568447",
    // exactly halfway between two floats, short enough for a fast path
    "16777217", "16777219", "33554434", "33554438", "-16777217", "1.6777217e7", "167772.17e2",
    "0.5000000298023223876953125", "3.00000011920928955078125", "16777217.00000001",
    "9007199254740993", "9007199254740992", "90071992547409930", "1e22", "1e23", "1e-22",
    "1e-23", "123456789012345678e-22", "1234567890123456789", "12345678901234567890",
    "0.000000000000000000000000000000000000000000000000000000001e50",
    // hexadecimal floats
    "0x1p3", "0X1P3", "0x1.8p1", "-0x1.8p1", "0x.8", "0X.8", "0x", "0X", "0x.", "0xg",
    "0x1p", "0x1p+", "0x1.fffffep127", "0x1.ffffffp127", "0x1p-149", "0x1p-150", "0x1.8p1x",
    "00x1", "0x1e", "0x1e+2",
    // infinities and NaNs
    "inf", "INF", "Inf", "-inf", "+inf", "infinity", "INFINITY", "-Infinity", "infinit",
    "infx", "in", "i", "nan", "NAN", "-nan", "+nan", "nan(123)", "nan()", "nan(", "nanx", "na",
    // glued or broken
    "1..2", "1.2.3", "--1", "-+1", "1-", "1+2", "12.5abc", "1,5", "1 2", "0.5.5", "5.e3",
    "5.e", ".5e-2", "\xff" "1.5", "1.5\xff",
};

TEST(NumberScanTest, TrickyIntegersReadAsSscanfReadsThem)
{
    // EXPECT_EQ carries on after a failure, so one run lists all the tokens that disagree.
    for (const char* token : TRICKY_INTS)
        EXPECT_EQ(intDisagreement(token), "") << "token \"" << token << "\"";
}

TEST(NumberScanTest, TrickyFloatsReadAsSscanfReadsThem)
{
    for (const char* token : TRICKY_FLOATS)
        EXPECT_EQ(floatDisagreement(token), "") << "token \"" << token << "\"";
}

// Random tokens from the characters numbers are made of, blanks included, so
// that tokens also run on into the next one.
std::string randomJumble(std::mt19937& random)
{
    // The ten digits are written four times, so that 40 of the 61 characters are digits and many
    // jumbles begin like a number.
    static const char alphabet[] = "0123456789012345678901234567890123456789+-.eExXpPabcdfinINF \t";
    std::uniform_int_distribution<int> length(0, 14);
    // sizeof counts the terminating null too, so the last usable index is two below it.
    std::uniform_int_distribution<size_t> pick(0, sizeof alphabet - 2);
    std::string token;
    // The length is drawn once, in the initialiser. It can be 0, so empty tokens are tried as
    // well.
    for (int i = length(random); i > 0; --i)
        token += alphabet[pick(random)];
    return token;
}

std::string randomPrefix(std::mt19937& random)
{
    static const char* const prefixes[] = {"", "", "", "-", "+", " ", "  -", "\t+"};
    // The 8 must match the number of entries above. Three of them are empty, so three in eight
    // tokens get no prefix.
    return prefixes[random() % 8];
}

std::string randomIntToken(std::mt19937& random)
{
    char text[64];
    // The generator gives 32 bits; the 64-bit type leaves room for the shift in case 3, which
    // builds a full 64-bit number.
    uint64_t magnitude = random();
    switch (random() % 6) {
    case 0: magnitude %= 10; break;
    case 1: magnitude %= 100000; break;
    case 2: break;
    case 3: magnitude = (magnitude << 32) | random(); break;
    case 4: magnitude %= 1000000000; break;
    // Gives 2147483646, 2147483647 or 2147483648, the numbers on either side of the 32-bit signed
    // limit.
    default: magnitude = magnitude % 3 + 2147483646; break;
    }
    const char* format = "%" PRIu64;
    switch (random() % 5) {
    case 0: format = "0x%" PRIx64; break;
    case 1: format = "0%" PRIo64; break;
    // Pads with zeros to ten digits, so 42 becomes 0000000042. The leading zero makes %i read it
    // as octal, and a digit 8 or 9 then ends the number early.
    case 2: format = "%010" PRIu64; break;
    default: break;
    }
    std::snprintf(text, sizeof text, format, magnitude);
    // One token in four has a jumble glued to its end. The others are followed by a blank and
    // another number, which must not be used up.
    std::string tail = random() % 4 == 0 ? randomJumble(random) : " 1";
    return randomPrefix(random) + text + tail;
}

std::string randomFloatToken(std::mt19937& random)
{
    char text[128];
    float value;
    // Half the values are arbitrary bit patterns, which include subnormals, infinities and NaNs.
    // The other half lie between -100 and 100.
    if (random() % 2) {
        uint32_t bits = static_cast<uint32_t>(random());
        std::memcpy(&value, &bits, sizeof value);
    } else {
        std::uniform_real_distribution<float> modelRange(-100.0f, 100.0f);
        value = modelRange(random);
    }
    // The longest result is the largest float in %.30f: a sign, 39 digits, a point and 30
    // decimals, 71 characters in all, which fits the buffer.
    static const char* const formats[] = {"%.6f", "%.9g", "%.17g", "%e", "%.3e", "%a", "%.8f", "%g", "%.0f", "%.30f"};
    std::snprintf(text, sizeof text, formats[random() % 10], static_cast<double>(value));
    std::string token = text;
    // randomPrefix supplies the sign. With the value's own sign kept, many tokens would start with
    // two signs and be refused at once.
    if (!token.empty() && (token[0] == '-' || token[0] == '+'))
        token.erase(0, 1);
    std::string tail = random() % 4 == 0 ? randomJumble(random) : " 0.5";
    return randomPrefix(random) + token + tail;
}

TEST(NumberScanTest, RandomIntegerTokensReadAsSscanfReadsThem)
{
    std::mt19937 random(20240611);
    int disagreements = 0;
    // Stops after 20 disagreements, so that a broken scanner does not flood the output.
    for (int i = 0; i < 200000 && disagreements < 20; i++) {
        // Even rounds use a pure jumble, odd rounds a token built around a real number.
        std::string token = i % 2 ? randomIntToken(random) : randomJumble(random);
        std::string difference = intDisagreement(token);
        if (!difference.empty()) {
            ++disagreements;
            ADD_FAILURE() << "token \"" << token << "\": " << difference;
        }
    }
}

TEST(NumberScanTest, RandomFloatTokensReadAsSscanfReadsThem)
{
    std::mt19937 random(19700101);
    int disagreements = 0;
    for (int i = 0; i < 200000 && disagreements < 20; i++) {
        // Every third token is a jumble; the other two are built around a printed float.
        std::string token = i % 3 == 2 ? randomJumble(random) : randomFloatToken(random);
        std::string difference = floatDisagreement(token);
        if (!difference.empty()) {
            ++disagreements;
            ADD_FAILURE() << "token \"" << token << "\": " << difference;
        }
    }
}

// Every float of a wide band printed the way the modeller prints them reads
// back as sscanf reads it: the fast path's rounding, checked densely.
TEST(NumberScanTest, SixDecimalFloatsOfModelRangeReadAsSscanfReadsThem)
{
    std::mt19937 random(4242);
    // The unit is a millionth, so the range is -1000.000000 to 1000.000000.
    std::uniform_int_distribution<int64_t> micro(-1000000000, 1000000000);
    int disagreements = 0;
    for (int i = 0; i < 200000 && disagreements < 20; i++) {
        int64_t m = micro(random);
        char text[64];
        // The sign is printed on its own because the whole part can be 0: -500000 gives
        // "-0.500000", where a plain division would lose the minus. %06 keeps leading zeros, so
        // 1000005 gives "1.000005" and not "1.5".
        std::snprintf(text, sizeof text, "%s%" PRId64 ".%06" PRId64, m < 0 ? "-" : "",
                      (m < 0 ? -m : m) / 1000000, (m < 0 ? -m : m) % 1000000);
        std::string difference = floatDisagreement(text);
        if (!difference.empty()) {
            ++disagreements;
            ADD_FAILURE() << "token \"" << text << "\": " << difference;
        }
    }
}

// The whole pattern of a vertex line read number by number uses exactly what
// sscanf's full pattern uses, however the fields are spaced.
TEST(NumberScanTest, VertexLineReadsLikeItsPattern)
{
    // Numbers need no blank between them: in "1-2-3-4-5" each minus sign ends one number and
    // starts the next. The last line has an exponent mark without digits. Here too sscanf decides
    // what is expected.
    const char* const lines[] = {
        "0 -17.611992 0.000000 28.496801 0.000000 0.000000 -1",
        "3 0.000000 -31.071068 0.000000 0.125000  0.980509 -1",
        "1\t2.5\t-3e2\t0x1p1\t.5\t5.\t7",
        "0x1 1-2-3-4-5 6",
        "010 1e 2 3 4 5 6",
    };
    for (const char* line : lines) {
        int flags = 0, bone = 0, expectedFlags = 0, expectedBone = 0;
        float values[5] = {}, expected[5] = {};
        int used = 0;
        int count = std::sscanf(line, "%i %f %f %f %f %f %i%n", &expectedFlags, &expected[0],
                                &expected[1], &expected[2], &expected[3], &expected[4],
                                &expectedBone, &used);
        const char* lineEnd = line + std::strlen(line);
        const char* p = scanInt(line, lineEnd, &flags);
        int found = p ? 1 : 0;
        // Each scan starts where the last one ended, and a null ends the chain. found is 1 after
        // the flags, so the first float goes to values[0]; the limit of 6 keeps the index at 4 or
        // less.
        while (p && found < 6 && (p = scanFloat(p, lineEnd, &values[found - 1])) != nullptr)
            ++found;
        // Reached with a valid p only after the flags and all five floats have been read.
        if (p && found == 6 && (p = scanInt(p, lineEnd, &bone)) != nullptr)
            ++found;
        EXPECT_EQ(found, count) << line;
        EXPECT_EQ(flags, expectedFlags) << line;
        // One of the count conversions was the flags, so count - 1 floats were read, and at most
        // five are compared.
        for (int k = 0; k < 5 && k < count - 1; k++)
            EXPECT_EQ(bitsOf(values[k]), bitsOf(expected[k])) << line << " value " << k + 2;
        // sscanf stores used only after all seven fields have matched, so the end position can be
        // compared only then.
        if (count == 7) {
            EXPECT_EQ(bone, expectedBone) << line;
            EXPECT_EQ(p - line, used) << line;
        }
    }
}

// Lines are handed out in place, not terminated: a number is read only
// from its own line, whatever follows the line's end, and the slow path
// (sscanf) sees no more of the text than the fast one.
TEST(ScanLineBound, NothingPastTheLineEndIsRead)
{
    struct Case {
        const char* text;   // the line, then what follows it in the buffer
        // Leaves out the newline, so text + lineLength is the end pointer that the scanners
        // receive.
        size_t lineLength;
        bool found;
        double value;       // when found
    };
    // In the cases that must fail, a digit waits just past the line's end. A newline counts as a
    // blank to sscanf, so a reader that ignored the bound would find 42 in the first case.
    const Case cases[] = {
        {"  \n42", 2, false, 0},          // only blanks on the line
        {"\n7", 0, false, 0},             // an empty line
        {"12\n34", 2, true, 12},
        {"0x1\n0", 3, true, 1},           // base prefix: the sscanf path
        {"1e5\n9", 3, true, 1e5},         // exponent: the general path
        {"inf\n1", 3, true, 1.0 / 0.0},   // sscanf path
        {"-\n5", 1, false, 0},            // a sign alone, then a digit on the next line
    };
    for (const Case& c : cases) {
        const char* end = c.text + c.lineLength;
        // No case expects -1, so the check below can tell an untouched value from one that was
        // read.
        float f = -1.0f;
        const char* afterFloat = scanFloat(c.text, end, &f);
        EXPECT_EQ(afterFloat != nullptr, c.found) << c.text;
        if (c.found && afterFloat) {
            EXPECT_EQ(f, static_cast<float>(c.value)) << c.text;
            // Even when the value is right, the returned position must not lie beyond the line.
            EXPECT_LE(afterFloat, end) << c.text;
        } else {
            EXPECT_EQ(f, -1.0f) << c.text << ": the value must stay untouched";
        }
    }
    int32_t i = -1;
    EXPECT_EQ(scanInt("  \n42", "  \n42" + 2, &i), nullptr);
    EXPECT_EQ(i, -1);
    const char* text = "017\n8";
    // The leading 0 makes this octal: 017 is 1 * 8 + 7 = 15. All three characters of the line are
    // used, so the scan ends exactly at its bound.
    EXPECT_EQ(scanInt(text, text + 3, &i), text + 3);
    EXPECT_EQ(i, 15);
}

} // namespace
