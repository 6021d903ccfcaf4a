#pragma once

// Texts the two timing-box readers share: the boxes' event codes, their
// age-and-gender codes and the 301D's lane times.

#include <QString>

// The catalogue name of an event code as the 201D prints it (seven
// characters, spaces included, compared exactly); empty when none matches.
QString KTB201DEventName(const QString &printed);
// The same for the 301D's event field (trimmed); empty when none matches.
QString KTB301DEventName(const QString &field);

// An age-and-gender code such as "U12aB": true when it starts with "U" and
// a digit; age is "U" and one or two digits, gender the rest, unmapped.
bool SplitBoxAgeGroup(const QString &text, QString &age, QString &gender);
// "B", "aB", "bB" -> "M"; "G", "aG", "bG" -> "F"; anything else unchanged.
QString MapBoxGender(const QString &gender);

// A 301D lane time "m:ss.fff" as "00:mm:ss.cc", rounded to hundredths;
// empty for a zero time; a text of another shape unchanged.
QString KTB301DTimeText(const QString &field);
