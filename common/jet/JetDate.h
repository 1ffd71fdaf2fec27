#pragma once
// Date arithmetic of the Jet functions on the stored form "YYYY-MM-DD HH:MM:SS".
// A time alone is stored on Jet's day zero, 1899-12-30; numbers are Jet's
// serial dates (days since 1899-12-30, the fraction the time of day).
#include <QString>
#include <cstdint>
#include <optional>
#include <string_view>

namespace JetDate {

struct Parts {
    int year = 1899, month = 12, day = 30, hour = 0, minute = 0, second = 0;
};

int daysInMonth(int year, int month);
// Days since 1970-01-01 of a civil date (proleptic Gregorian), and back.
std::int64_t daysFromCivil(int y, int m, int d);
void civilFromDays(std::int64_t z, int* y, int* m, int* d);

QString toStored(const Parts& p);
// Writes exactly 19 characters.
void toStored(const Parts& p, char out[19]);

// "YYYY-MM-DD[ HH:MM[:SS[.fff]]]", also with '/' or 'T', "YYYY/M/D", or a time
// alone "HH:MM[:SS]"; nullopt otherwise.
std::optional<Parts> parseText(std::string_view text);
// True only for the stored form (or its date alone), which is what date
// arithmetic on text recognises.
bool looksStored(std::string_view text);

// Serial form: whole days since 1899-12-30 plus the time as a fraction.
double toSerial(const Parts& p);
std::optional<Parts> fromSerial(double serial);
// Seconds since 1899-12-30 00:00:00 (exact integer arithmetic for DateAdd/DateDiff).
std::int64_t toSeconds(const Parts& p);
Parts fromSeconds(std::int64_t seconds);

int weekday(const Parts& p); // 1 = Sunday ... 7 = Saturday

} // namespace JetDate
