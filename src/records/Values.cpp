/*
 * Turns the stored bytes of one field of a record into text. A TFieldDesc gives type, scale,
 * length, subtype and offset, and AppendValue reads the bytes at that offset, appends their text
 * to an output string and returns what kind of value it wrote. Dates count days from 1858-11-17,
 * times count ten-thousandths of a second, and DECFLOAT is decoded from densely packed decimal.
 * Blobs and arrays are fetched through a TBlobSource, or written as their id. ImplausibleValue
 * checks the same field for values the engine would not store. Every read is bounds-checked, and a
 * field past the record's end reads as Null.
 */
#include "records/Values.h"

#include "records/ArrayValue.h"

#include "core/ByteReader.h"
#include "core/Charsets.h"
#include "platform/Text.h"
#include "records/TimeZones.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <iterator>

namespace morvane {

namespace {

// 86400 seconds a day times 10000 ticks a second.
constexpr int64_t kTicksPerDay = 864000000;

// The compiler's 128-bit integers, for INT128 and the coefficients of DECFLOAT(34).
__extension__ typedef unsigned __int128 TUInt128;
__extension__ typedef __int128 TInt128;

const char kUpperDigits[] = "0123456789ABCDEF";

// High nibble first, so byte 0x3A appends "3A".
void AppendUpperHex(std::string& out, const uint8_t* bytes, size_t count) {
    for (size_t i = 0; i < count; ++i) {
        out += kUpperDigits[bytes[i] >> 4];
        out += kUpperDigits[bytes[i] & 15];
    }
}

template <typename T> T Read(const uint8_t* p) {
    T value;
    // memcpy rather than a pointer cast, since a field's offset need not be aligned.
    std::memcpy(&value, p, sizeof value); // stored little-endian, as this machine reads them
    return value;
}

// Year, month and day of a day count whose 0 is 1970-01-01, for any sign.
void CivilFromDays(int64_t z, int64_t& y, unsigned& m, unsigned& d) {
    // Shifts day 0 to March 1 of year 0, so that the leap day falls at the end of each shifted
    // year.
    z += 719468;
    // Eras are 400 Gregorian years of 146097 days; subtracting before dividing rounds negative
    // counts down.
    const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    const auto doe = static_cast<unsigned>(z - era * 146097);
    // Year within the era, 0 to 399, corrected for its leap days. Trace for z = 0: doe 135080
    // gives yoe 369 and doy 306, so mp 10, d 1 and m 1, and the January bump makes 1970-01-01.
    const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    y = static_cast<int64_t>(yoe) + era * 400;
    const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const unsigned mp = (5 * doy + 2) / 153;
    d = doy - (153 * mp + 2) / 5 + 1;
    m = mp < 10 ? mp + 3 : mp - 9;
    // January and February end the shifted year, so they belong to the next civil year.
    if (m <= 2) ++y;
}

// 1858-11-17, where stored dates count from, is day -40587 of the Unix calendar.
constexpr int64_t kStoredDateEpoch = -40587;

// Appends n in at least `width` digits (values are written often enough that formatting by hand
// pays: most of an extraction's time otherwise goes to the C library's formatter).
// Writes n in at least `width` digits, ending at `end`; returns where the digits begin.
char* PutDigits(char* end, uint64_t n, int width) {
    char* p = end;
    if (n <= UINT32_MAX) {
        auto small = static_cast<uint32_t>(n); // 32-bit division is the cheaper one
        do {
            *--p = static_cast<char>('0' + small % 10);
            small /= 10;
        } while (small);
    } else {
        do {
            *--p = static_cast<char>('0' + n % 10);
            n /= 10;
        } while (n);
    }
    // Leading zeros are added up to `width`, and longer numbers are never cut: PutDigits(end, 7,
    // 2) writes "07". The caller must leave room before `end`, up to 20 digits.
    while (end - p < width)
        *--p = '0';
    return p;
}

int DigitCount(uint64_t n) {
    // Zero counts as one digit, matching the single '0' PutDigits writes.
    int count = 1;
    while (n >= 10) {
        n /= 10;
        ++count;
    }
    return count;
}

// Grows out by n bytes and gives where they start: fields are written in place.
inline char* Grow(std::string& out, size_t n) {
    const size_t at = out.size();
    // The new bytes are overwritten in place; the returned pointer is good only until `out` grows
    // again.
    out.resize(at + n);
    return out.data() + at;
}

void AppendPadded(std::string& out, uint64_t n, int width) {
    // Sizes the field exactly, so PutDigits's digits begin at `start`: n 5 at width 3 fills "005".
    const int length = std::max(DigitCount(n), width);
    char* start = Grow(out, static_cast<size_t>(length));
    PutDigits(start + length, n, width);
}

// Two decimal digits at once, for the fixed fields of dates and times.
constexpr auto kTwoDigits = [] {
    // Entry n sits at 2n, from "00" to "99"; n must be below 100.
    std::array<char, 200> digits{};
    for (int i = 0; i < 100; ++i) {
        digits[static_cast<size_t>(2 * i)] = static_cast<char>('0' + i / 10);
        digits[static_cast<size_t>(2 * i + 1)] = static_cast<char>('0' + i % 10);
    }
    return digits;
}();

inline void PutTwo(char* p, unsigned n) {
    p[0] = kTwoDigits[2 * n];
    p[1] = kTwoDigits[2 * n + 1];
}

void AppendDate(std::string& out, int64_t days) {
    int64_t y;
    unsigned m, d;
    // Rebases the stored day count to the 1970 count CivilFromDays takes; day 0 is 1858-11-17.
    CivilFromDays(days + kStoredDateEpoch, y, m, d);
    // The fast path writes a fixed 10 characters, and y / 100 and y % 100 each stay below 100 as
    // PutTwo needs.
    if (y >= 0 && y <= 9999) {
        char* p = Grow(out, 10);
        PutTwo(p, static_cast<unsigned>(y / 100));
        PutTwo(p + 2, static_cast<unsigned>(y % 100));
        p[4] = '-';
        PutTwo(p + 5, m);
        p[7] = '-';
        PutTwo(p + 8, d);
        return;
    }
    // Years a damaged record may hold, outside what the engine stores.
    char b[40];
    char* end = b + sizeof b;
    char* p = PutDigits(end, d, 2);
    *--p = '-';
    p = PutDigits(p, m, 2);
    *--p = '-';
    // At least four year digits, with the sign written before them.
    p = PutDigits(p, static_cast<uint64_t>(y < 0 ? -y : y), 4);
    if (y < 0) *--p = '-';
    out.append(p, static_cast<size_t>(end - p));
}

void AppendTime(std::string& out, int64_t ticks) {
    const bool negative = ticks < 0;
    if (negative) ticks = -ticks;
    const auto s = static_cast<uint64_t>(ticks / 10000);
    // Non-negative times under a day take the fixed 13-character form. Ticks 450000005 give s =
    // 45000, which is 12:30:00.0005.
    if (!negative && s < 24 * 3600) {
        char* p = Grow(out, 13);
        const auto fraction = static_cast<unsigned>(ticks % 10000);
        PutTwo(p, static_cast<unsigned>(s / 3600));
        p[2] = ':';
        PutTwo(p + 3, static_cast<unsigned>(s / 60 % 60));
        p[5] = ':';
        PutTwo(p + 6, static_cast<unsigned>(s % 60));
        p[8] = '.';
        PutTwo(p + 9, fraction / 100);
        PutTwo(p + 11, fraction % 100);
        return;
    }
    // Other times may have hours past two digits and a leading minus sign.
    char b[48];
    char* end = b + sizeof b;
    char* p = PutDigits(end, static_cast<uint64_t>(ticks % 10000), 4);
    *--p = '.';
    p = PutDigits(p, s % 60, 2);
    *--p = ':';
    p = PutDigits(p, s / 60 % 60, 2);
    *--p = ':';
    p = PutDigits(p, s / 3600, 2);
    if (negative) *--p = '-';
    out.append(p, static_cast<size_t>(end - p));
}

std::string Date(int64_t days) {
    std::string out;
    AppendDate(out, days);
    return out;
}

std::string Time(int64_t ticks) {
    std::string out;
    AppendTime(out, ticks);
    return out;
}

// A value with its decimal scale: 1250 at scale -2 reads 12.50.
void AppendScaled(std::string& out, int64_t value, int scale) {
    const size_t start = out.size();
    const bool negative = value < 0;
    // Negating as unsigned keeps INT64_MIN representable.
    const uint64_t magnitude = negative ? 0 - static_cast<uint64_t>(value) : static_cast<uint64_t>(value);
    if (negative) out += '-';
    if (scale >= 0) {
        AppendPadded(out, magnitude, 1);
        // A positive scale multiplies by appending zeros: 5 at scale 2 gives "500", while 0 stays
        // "0".
        if (magnitude != 0) out.append(static_cast<size_t>(scale), '0');
        return;
    }
    uint64_t unit = 1;
    const int places = -scale;
    bool overflow = false;
    // unit becomes 10^places, and overflow is set once places exceed 19.
    for (int i = 0; i < places; ++i) {
        if (unit > UINT64_MAX / 10) overflow = true;
        unit *= 10;
    }
    if (overflow) { // a scale past 19 places (a damaged descriptor): the slow way
        // Drops any '-' already written before ScaledText writes the whole value again.
        out.resize(start);
        out += ScaledText(value, scale);
        return;
    }
    // 1250 at scale -2 has unit 100, so it writes "12" "." "50"; -5 at scale -3 writes "-0.005".
    AppendPadded(out, magnitude / unit, 1);
    out += '.';
    AppendPadded(out, magnitude % unit, places);
}

// Digits of an unsigned magnitude, a decimal point placed by the scale.
std::string PlaceScale(std::string digits, bool negative, int scale) {
    if (scale > 0) {
        if (digits != "0") digits.append(static_cast<size_t>(scale), '0');
    } else if (scale < 0) {
        const auto places = static_cast<size_t>(-scale);
        // Pads with zeros so that one digit stays before the point: "5" at scale -3 becomes "0005"
        // and then "0.005".
        if (digits.size() <= places) digits.insert(0, places - digits.size() + 1, '0');
        digits.insert(digits.size() - places, 1, '.');
    }
    return negative ? "-" + digits : digits;
}

std::string U128Digits(TUInt128 v) {
    if (v == 0) return "0";
    std::string out;
    while (v) {
        // Digits are collected least significant first and reversed on return.
        out += static_cast<char>('0' + static_cast<int>(v % 10));
        v /= 10;
    }
    return std::string(out.rbegin(), out.rend());
}

template <typename T> std::string Shortest(T value) {
    // NaN and infinities are spelled out here, rather than written in to_chars's form.
    if (std::isnan(value)) return "NaN";
    if (std::isinf(value)) return value < 0 ? "-Infinity" : "Infinity";
    char b[64];
    // to_chars without a format writes the shortest text that reads back to the same value.
    const auto r = std::to_chars(b, b + sizeof b, value);
    return std::string(b, r.ptr);
}

// The three digits a 10-bit declet of densely packed decimal holds.
void Declet(unsigned b, int digits[3]) {
    auto bit = [b](int i) { return (b >> i) & 1u; };
    const unsigned b987 = (b >> 7) & 7, b654 = (b >> 4) & 7, b210 = b & 7;
    const unsigned b98 = (b >> 8) & 3, b65 = (b >> 5) & 3;
    int d2, d1, d0;
    // With bit 3 clear, the declet holds three 3-bit digits from 0 to 7. Otherwise bits 2 and 1
    // pick which digits are 8 or 9, and each of those keeps only its low bit. Declet 0x00A takes
    // case 1 and gives 0, 8, 0.
    if (!bit(3)) {
        d2 = b987, d1 = b654, d0 = b210;
    } else {
        switch ((b >> 1) & 3) {
        case 0:
            d2 = b987, d1 = b654, d0 = 8 + bit(0);
            break;
        case 1:
            d2 = b987, d1 = 8 + bit(4), d0 = (b65 << 1) | bit(0);
            break;
        case 2:
            d2 = 8 + bit(7), d1 = b654, d0 = (b98 << 1) | bit(0);
            break;
        default:
            switch (b65) {
            case 0:
                d2 = 8 + bit(7), d1 = 8 + bit(4), d0 = (b98 << 1) | bit(0);
                break;
            case 1:
                d2 = 8 + bit(7), d1 = (b98 << 1) | bit(4), d0 = 8 + bit(0);
                break;
            case 2:
                d2 = b987, d1 = 8 + bit(4), d0 = 8 + bit(0);
                break;
            default:
                d2 = 8 + bit(7), d1 = 8 + bit(4), d0 = 8 + bit(0);
            }
        }
    }
    digits[0] = d2, digits[1] = d1, digits[2] = d0;
}

// The scientific string of a coefficient and exponent, as decimal arithmetic writes it.
std::string SciString(bool negative, std::string digits, int64_t exponent) {
    const size_t first = digits.find_first_not_of('0');
    // Strips leading zeros but keeps one digit, so a zero coefficient stays "0".
    digits.erase(0, first == std::string::npos ? digits.size() - 1 : first);
    const auto count = static_cast<int64_t>(digits.size());
    const int64_t adjusted = exponent + count - 1;
    std::string out = negative ? "-" : "";
    // Plain notation is used when the exponent is not positive and the adjusted exponent is -6 or
    // more. Digits "12345" at exponent -2 give "123.45", and "0" at -2 gives "0.00". "1" at -8
    // gives "1E-8", and "12" at 3 gives "1.2E+4".
    if (exponent <= 0 && adjusted >= -6) {
        const int64_t point = count + exponent; // digits before the decimal point
        if (exponent == 0) {
            out.append(digits);
        } else if (point > 0) {
            out.append(digits, 0, static_cast<size_t>(point));
            out.push_back('.');
            out.append(digits, static_cast<size_t>(point), std::string::npos);
        } else {
            out.append("0.");
            out.append(static_cast<size_t>(-point), '0');
            out.append(digits);
        }
        return out;
    }
    out.push_back(digits[0]);
    if (count > 1) {
        out.push_back('.');
        out.append(digits, 1, std::string::npos);
    }
    out.push_back('E');
    if (adjusted >= 0) out.push_back('+');
    out.append(std::to_string(adjusted));
    return out;
}

void AppendTimeZoned(std::string& out, int64_t date, int64_t time, uint16_t zone, bool withDate) {
    const int64_t utcTicks = date * kTicksPerDay + time;
    const int64_t offsetMinutes = TimeZoneOffsetMinutes(zone, utcTicks);
    int64_t local = utcTicks + offsetMinutes * 60 * 10000;
    // Floor division, so a local moment before day 0 falls on the previous day with a non-negative
    // time: local -1 gives day -1 and time kTicksPerDay - 1.
    int64_t localDate = local >= 0 ? local / kTicksPerDay : -((-local + kTicksPerDay - 1) / kTicksPerDay);
    const int64_t localTime = local - localDate * kTicksPerDay;
    if (withDate) {
        AppendDate(out, localDate);
        out += ' ';
    }
    AppendTime(out, localTime);
    out += ' ';
    out += TimeZoneName(zone);
}

} // namespace

TFieldDesc TFieldDesc::Decode(const uint8_t* b) {
    TFieldDesc d;
    d.Type = b[0];
    d.Scale = static_cast<int8_t>(b[1]);
    d.Length = static_cast<uint16_t>(b[2] | b[3] << 8);
    d.SubType = static_cast<int16_t>(b[4] | b[5] << 8);
    d.Flags = static_cast<uint16_t>(b[6] | b[7] << 8);
    // b[11] is widened before its shift, so the shift into the top bit stays in unsigned
    // arithmetic.
    d.Offset = static_cast<uint32_t>(b[8] | b[9] << 8 | b[10] << 16 | uint32_t(b[11]) << 24);
    return d;
}

unsigned TFieldDesc::Charset() const {
    // A blob keeps its character set in the scale byte; other types keep it in the low byte of the
    // subtype.
    if (Type == ftBlob) return static_cast<uint8_t>(Scale);
    return static_cast<uint16_t>(SubType) & 0xFF;
}

std::string DateText(int32_t days) {
    return Date(days);
}

std::string TimeText(uint32_t ticks) {
    return Time(ticks);
}

std::string ScaledText(int64_t value, int scale) {
    const bool negative = value < 0;
    const uint64_t magnitude = negative ? 0 - static_cast<uint64_t>(value) : static_cast<uint64_t>(value);
    // Handles any scale, at the cost of a temporary string.
    return PlaceScale(std::to_string(magnitude), negative, scale);
}

std::string Int128Text(uint64_t low, int64_t high, int scale) {
    // The high word carries the sign. Negating as unsigned keeps the minimum value's magnitude.
    const auto v = static_cast<TInt128>((static_cast<TUInt128>(static_cast<uint64_t>(high)) << 64) | low);
    const bool negative = v < 0;
    const TUInt128 magnitude = negative ? 0 - static_cast<TUInt128>(v) : static_cast<TUInt128>(v);
    return PlaceScale(U128Digits(magnitude), negative, scale);
}

std::string FloatText(float value) {
    return Shortest(value);
}

std::string DoubleText(double value) {
    return Shortest(value);
}

std::string DecFloatText(const uint8_t* bytes, int width) {
    const bool wide = width == 16;
    // In a 16-byte value, the high 64 bits are the second little-endian word.
    const uint64_t hi = wide ? Read<uint64_t>(bytes + 8) : Read<uint64_t>(bytes);
    const uint64_t lo = wide ? Read<uint64_t>(bytes) : 0;
    const bool negative = hi >> 63;
    const unsigned combination = static_cast<unsigned>(hi >> 58) & 0x1F;
    // A combination field of 11110 is infinity and 11111 is NaN; bit 57 then tells signalling NaN
    // apart.
    if ((combination >> 1) == 0xF) {
        if (!(combination & 1)) return negative ? "-Infinity" : "Infinity";
        const bool signalling = (hi >> 57) & 1;
        return std::string(negative ? "-" : "") + (signalling ? "sNaN" : "NaN");
    }
    unsigned expHigh, msd;
    // A combination starting 11 holds a leading digit of 8 or 9 and puts the exponent's top two
    // bits after that prefix. Otherwise those two bits come first, followed by a 3-bit digit.
    if ((combination >> 3) == 3) {
        expHigh = (combination >> 1) & 3;
        msd = 8 + (combination & 1);
    } else {
        expHigh = combination >> 3;
        msd = combination & 7;
    }
    const int continuationBits = wide ? 12 : 8;
    const unsigned continuation =
        static_cast<unsigned>(hi >> (58 - continuationBits)) & ((1u << continuationBits) - 1);
    const int64_t exponent =
        static_cast<int64_t>((expHigh << continuationBits) | continuation) - (wide ? 6176 : 398);
    // The coefficient's declets fill the rest, 110 bits (decimal128) or 50 (decimal64).
    const int declets = wide ? 11 : 5;
    const TUInt128 coefficient = wide ? ((static_cast<TUInt128>(hi & ((uint64_t(1) << 46) - 1)) << 64) | lo)
                                      : static_cast<TUInt128>(hi & ((uint64_t(1) << 50) - 1));
    // The leading digit, then declets from the most significant, give 16 digits (decimal64) or 34
    // (decimal128), with leading zeros left for SciString to strip.
    std::string digits(1, static_cast<char>('0' + msd));
    for (int k = declets - 1; k >= 0; --k) {
        int d[3];
        Declet(static_cast<unsigned>((coefficient >> (10 * k)) & 0x3FF), d);
        for (int v : d)
            digits += static_cast<char>('0' + v);
    }
    return SciString(negative, digits, exponent);
}

void DecodeBlobId(const uint8_t* b, uint16_t& relation, uint64_t& recordNumber) {
    relation = static_cast<uint16_t>(b[0] | b[1] << 8);
    // Byte 3 is the top of the record number, above the 32-bit word at byte 4.
    recordNumber = uint64_t(b[3]) << 32 | uint64_t(Read<uint32_t>(b + 4));
}

std::string BlobIdText(uint16_t relation, uint64_t recordNumber) {
    char b[48];
    // Both in lowercase hex: relation 42 and record 31 read "2a:1f".
    std::snprintf(b, sizeof b, "%x:%llx", relation, static_cast<unsigned long long>(recordNumber));
    return b;
}

namespace {

// Unsigned, so it compares directly with stored unsigned times.
constexpr uint32_t kTicksInDay = 864000000;

bool DateInRange(int64_t days) {
    int64_t y;
    unsigned m, d;
    CivilFromDays(days + kStoredDateEpoch, y, m, d);
    return y >= 1 && y <= 9999;
}

std::string TextProblem(unsigned charset, const uint8_t* p, size_t n) {
    // An empty result means nothing was found; character sets other than these are never flagged.
    if ((charset == 3 || charset == 4) && !ValidUtf8(p, n)) return "its text is not UTF-8";
    if (charset == 2)
        for (size_t i = 0; i < n; ++i)
            if (p[i] > 0x7F) return "its text is not ASCII";
    return {};
}

} // namespace

std::string ImplausibleValue(const TFieldDesc& f, const uint8_t* record, size_t size) {
    const TByteReader r(record, size);
    const int64_t at = f.Offset;
    const auto digits = [&](int64_t value, int most) -> std::string {
        // Only scaled fields are checked: a SMALLINT at scale -2 holding 12345 reaches 10^4 and is
        // reported.
        if (f.Scale >= 0) return {};
        uint64_t limit = 1;
        for (int i = 0; i < most; ++i)
            limit *= 10;
        const uint64_t magnitude =
            value < 0 ? 0 - static_cast<uint64_t>(value) : static_cast<uint64_t>(value);
        return magnitude >= limit
                   ? "it holds more than the " + std::to_string(most) + " digits its storage holds"
                   : std::string();
    };
    switch (f.Type) {
    case ftText:
        // Fields past the record's end are left to AppendValue, which reads them as Null.
        if (!r.Has(at, f.Length)) return {};
        return TextProblem(f.Charset(), record + at, f.Length);
    case ftVarying: {
        if (!r.Has(at, 2)) return {};
        const uint16_t n = r.U16(at);
        // Length counts the 2-byte prefix, so the stored length may be at most Length - 2.
        if (f.Length < 2 || n > f.Length - 2)
            return "its length " + std::to_string(n) + " is past its field of " +
                   std::to_string(f.Length - 2);
        if (!r.Has(at + 2, n)) return {};
        return TextProblem(f.Charset(), record + at + 2, n);
    }
    case ftShort:
        return r.Has(at, 2) ? digits(r.I16(at), 4) : std::string();
    case ftLong:
        return r.Has(at, 4) ? digits(r.I32(at), 9) : std::string();
    case ftInt64:
        return r.Has(at, 8)
                   ? digits(static_cast<int64_t>(uint64_t(r.U32(at)) | uint64_t(r.U32(at + 4)) << 32), 18)
                   : std::string();
    case ftFloat: {
        if (!r.Has(at, 4)) return {};
        float v;
        std::memcpy(&v, record + at, 4);
        return std::isfinite(v) ? std::string() : "it is not a number";
    }
    case ftDouble: {
        if (!r.Has(at, 8)) return {};
        double v;
        std::memcpy(&v, record + at, 8);
        return std::isfinite(v) ? std::string() : "it is not a number";
    }
    case ftDate:
        return r.Has(at, 4) && !DateInRange(r.I32(at)) ? "its date is outside 0001-01-01 to 9999-12-31"
                                                       : std::string();
    case ftTime:
        return r.Has(at, 4) && r.U32(at) >= kTicksInDay ? "its time is past the end of a day" : std::string();
    case ftTimestamp:
        if (!r.Has(at, 8)) return {};
        if (!DateInRange(r.I32(at))) return "its date is outside 0001-01-01 to 9999-12-31";
        return r.U32(at + 4) >= kTicksInDay ? "its time is past the end of a day" : std::string();
    case ftBoolean:
        // Only 0 and 1 are reported as plausible; AppendValue still writes any nonzero byte as
        // TRUE.
        return r.Has(at, 1) && record[at] > 1 ? "its BOOLEAN is " + std::to_string(record[at])
                                              : std::string();
    default:
        return {};
    }
}

TValueKind AppendValue(std::string& out, const TFieldDesc& f, const uint8_t* record, size_t size,
                       const TBlobSource* blobs, std::string* problem) {
    const TByteReader r(record, size);
    const int64_t at = f.Offset;
    auto has = [&](int64_t width) { return r.Has(at, width); };
    switch (f.Type) {
    case ftText:
    case ftCString: {
        // On Null, `out` is left untouched.
        if (!has(f.Length)) return TValueKind::Null;
        const uint8_t* p = record + at;
        size_t n = f.Length;
        // CSTRING ends at its first zero byte within Length.
        if (f.Type == ftCString) n = strnlen(reinterpret_cast<const char*>(p), n);
        const unsigned charset = f.Charset();
        if (charset == kCharsetOctets) {
            AppendUpperHex(out, p, n);
            return TValueKind::Binary;
        }
        const size_t start = out.size();
        AppendAsUtf8(out, charset, p, n);
        // A multi-byte set pads CHAR(n) to n times its widest character: the value is n characters.
        const int widest = CharsetMaxBytes(charset);
        if (widest > 1 && f.Type == ftText) {
            const auto chars = static_cast<size_t>(TextCharacters(f.Length, widest));
            size_t length = Utf8Length(out.substr(start));
            // Trailing spaces are trimmed only while the value has more characters than its
            // declared count, so spaces that belong to the value stay. Each popped space is one
            // character, so the count is kept without recounting.
            while (length > chars && out.size() > start && out.back() == ' ') {
                out.pop_back();
                --length;
            }
        }
        return TValueKind::Text;
    }
    case ftVarying: {
        if (!has(2)) return TValueKind::Null;
        // The length is clamped to the field's space, so a damaged length never reads into the
        // fields after it. ImplausibleValue reports such a length.
        const uint16_t n = std::min<uint16_t>(r.U16(at), f.Length >= 2 ? f.Length - 2 : 0);
        if (!r.Has(at + 2, n)) return TValueKind::Null;
        if (f.Charset() == kCharsetOctets) {
            AppendUpperHex(out, record + at + 2, n);
            return TValueKind::Binary;
        }
        AppendAsUtf8(out, f.Charset(), record + at + 2, n);
        return TValueKind::Text;
    }
    case ftByte:
        if (!has(1)) return TValueKind::Null;
        // The byte is read as signed.
        AppendScaled(out, static_cast<int8_t>(record[at]), f.Scale);
        return TValueKind::Number;
    case ftShort:
        if (!has(2)) return TValueKind::Null;
        AppendScaled(out, r.I16(at), f.Scale);
        return TValueKind::Number;
    case ftLong:
        if (!has(4)) return TValueKind::Null;
        AppendScaled(out, r.I32(at), f.Scale);
        return TValueKind::Number;
    case ftQuad:
    case ftInt64:
        if (!has(8)) return TValueKind::Null;
        AppendScaled(out, Read<int64_t>(record + at), f.Scale);
        return TValueKind::Number;
    case ftInt128:
        if (!has(16)) return TValueKind::Null;
        out += Int128Text(Read<uint64_t>(record + at), Read<int64_t>(record + at + 8), f.Scale);
        return TValueKind::Number;
    case ftFloat:
        if (!has(4)) return TValueKind::Null;
        out += FloatText(Read<float>(record + at));
        return TValueKind::Number;
    case ftDouble:
    case ftDFloat:
        if (!has(8)) return TValueKind::Null;
        out += DoubleText(Read<double>(record + at));
        return TValueKind::Number;
    case ftDec64:
    case ftDec128: {
        const int width = f.Type == ftDec64 ? 8 : 16;
        if (!has(width)) return TValueKind::Null;
        out += DecFloatText(record + at, width);
        return TValueKind::Number;
    }
    case ftDate:
        if (!has(4)) return TValueKind::Null;
        AppendDate(out, r.I32(at));
        return TValueKind::Date;
    case ftTime:
        if (!has(4)) return TValueKind::Null;
        AppendTime(out, r.U32(at));
        return TValueKind::Time;
    case ftTimestamp:
        if (!has(8)) return TValueKind::Null;
        AppendDate(out, r.I32(at));
        out += ' ';
        AppendTime(out, r.U32(at + 4));
        return TValueKind::Timestamp;
    case ftTimeTz:
        if (!has(6)) return TValueKind::Null;
        // The 4-byte time and 2-byte zone id are placed on kTimeTzBaseDate, so a region zone
        // resolves to that day's offset.
        AppendTimeZoned(out, kTimeTzBaseDate, r.U32(at), r.U16(at + 4), false);
        return TValueKind::Time;
    case ftTimestampTz:
        if (!has(10)) return TValueKind::Null;
        AppendTimeZoned(out, r.I32(at), r.U32(at + 4), r.U16(at + 8), true);
        return TValueKind::Timestamp;
    case ftBoolean:
        if (!has(1)) return TValueKind::Null;
        out += record[at] ? "TRUE" : "FALSE";
        return TValueKind::Boolean;
    case ftBlob:
    case ftArray: {
        if (!has(8)) return TValueKind::Null;
        uint16_t relation;
        uint64_t number;
        DecodeBlobId(record + at, relation, number);
        // Both a source and a callable in it are needed; without either, the blob id is written.
        if (blobs && *blobs) {
            const TBlobContent content = (*blobs)(relation, number);
            if (content.Found && f.Type == ftArray) {
                const auto* bytes = reinterpret_cast<const uint8_t*>(content.Bytes.data());
                TArrayValue array;
                std::string why;
                const size_t start = out.size();
                if (DecodeArray(bytes, content.Bytes.size(), array, why) && AppendArrayText(out, array, why))
                    return TValueKind::Array;
                // A failed array decode rolls back its partial text and records why. It then falls
                // through to writing the blob id as text.
                out.resize(start);
                if (problem) *problem = "array " + BlobIdText(relation, number) + ": " + why;
            } else if (content.Found) {
                // Text blobs are converted from their character set; any other content is written
                // in hex.
                if (f.IsTextBlob() && f.Charset() != kCharsetOctets) {
                    AppendAsUtf8(out, f.Charset(), reinterpret_cast<const uint8_t*>(content.Bytes.data()),
                                 content.Bytes.size());
                    return TValueKind::Text;
                }
                AppendUpperHex(out, reinterpret_cast<const uint8_t*>(content.Bytes.data()),
                               content.Bytes.size());
                return TValueKind::Binary;
            }
        }
        out += BlobIdText(relation, number);
        return TValueKind::Text;
    }
    default: {
        // A type this program does not read (a key, an exotic one): its bytes in hex.
        if (!has(f.Length)) return TValueKind::Null;
        AppendUpperHex(out, record + at, f.Length);
        return TValueKind::Binary;
    }
    }
}

} // namespace morvane
