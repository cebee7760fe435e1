// The fields of a listing by name, the rules a value must follow to be
// stored (those of the door's forms), and the texts shown for stored bytes.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "lister/listing_record.h"
#include "lister/rulebook.h"

// FieldId, FieldInfo and Fields are the rule book's (lister/rulebook.h).

int FindField(const std::string& name); // -1: no such field

// The stored bytes, clipped to the field's width, without the NUL padding
// the door's form leaves after a typed value.
std::string FieldBytes(const Listing& l, int field);
// The length byte as stored (may exceed the width in a damaged file).
uint8_t FieldLengthByte(const Listing& l, int field);
void SetFieldBytes(Listing& l, int field, const std::string& bytes);

bool SlotUsed(const Listing& l);

// Makes a value given by the sysop (code page 437 bytes) into what the
// door would store: the width of the form's field, only characters a caller
// can type there, upper case where the add form makes it so, the telephone
// as NNN-NNNN, a description's line breaks as CR LF, screen names plain.
// False with error set when the value breaks a rule.
bool PrepareFieldValue(int field, const std::string& value, std::string& stored, std::string& error);

// Code page 437 bytes as UTF-8 text for a person: every byte its glyph, so
// control bytes and escape sequences show as symbols, never act.
std::string DisplayText(const std::string& bytes);
// For programs: the printable bytes as glyphs, control bytes kept as the
// same code points (JSON escapes them), so the bytes come back unchanged.
std::string DataText(const std::string& bytes);
// The reverse of DataText; false when the text is not UTF-8 or has a
// character code page 437 lacks (the glyphs of control bytes included).
bool TextToBytes(const std::string& utf8, std::string& bytes);
void AppendUtf8(std::string& out, char32_t c);

// The description as the door's card places it: a CR starts the next row,
// an LF alone goes back to the row's start, fifteen breaks end it. Each row
// as display text.
std::vector<std::string> DescriptionRows(const std::string& bytes);

// Text for comparing board names: upper case, trailing blanks and NULs dropped.
std::string NameKey(const std::string& bytes);

// The fields kept beside the record (MARQLIN.ADR), by the rule book's rules.
enum SideFieldId { SideFieldAddress, SideFieldWeb, SideFieldCount };
extern const FieldInfo SideFieldInfo[SideFieldCount]; // "address", "web"
int FindSideField(const std::string& name);           // -1: no such field
// As PrepareFieldValue: surrounding blanks dropped, "" allowed (none).
bool PrepareSideFieldValue(int field, const std::string& value, std::string& stored, std::string& error);

// A value from another program's list made into one the field takes:
// characters the door's form cannot type become blanks (a description keeps
// its line breaks as CR LF), runs of blanks become one, the value is cut
// to the field's width (a description at 254 bytes).
std::string FitFieldValue(int field, const std::string& bytes);
