// Values for the fields a caller types on the add form, with what the door
// stores: one table for the form's tests and the sysop's tool's, so the tool
// takes exactly what a caller could have stored.
#pragma once
#include <string>
#include <vector>

#include "lister/rulebook.h"

struct FieldCase {
    FieldId field;
    std::string typed;
    bool storable;      // the form can store it, and the tool takes it
    std::string stored; // when storable
};

inline const std::vector<FieldCase>& FormFieldCases()
{
    static const std::vector<FieldCase> cases = {
        {FieldBbsName, "the Dark side", true, "THE DARK SIDE"},
        {FieldBbsName, std::string(30, 'a'), true, std::string(30, 'A')},
        {FieldBbsName, std::string(31, 'a'), false, ""},
        {FieldBbsName, "a<b>", false, ""},
        {FieldBbsName, "x\x1b[2J", false, ""},
        {FieldBbsName, "o'neil, inc. - @home", true, "O'NEIL, INC. - @HOME"},
        {FieldBbsName, "caf\x82", false, ""},
        {FieldCity, "springfield", true, "SPRINGFIELD"},
        {FieldState, "il", true, "IL"},
        {FieldState, "ill", false, ""},
        {FieldAreaCode, "217", true, "217"},
        {FieldAreaCode, "a1c", true, "A1C"},
        {FieldAreaCode, "2170", false, ""},
        {FieldPhoneNumber, "555-0142", true, "555-0142"},
        {FieldPhoneNumber, "555-help", true, "555-HELP"},
        {FieldPhoneNumber, "", true, ""},
        {FieldPhoneNumber, "555-014", false, ""},
        {FieldPhoneNumber, "5550142", false, ""},
        {FieldPhoneNumber, "55-50142", false, ""},
        {FieldPhoneNumber, "555 0142", false, ""},
        {FieldAnsiScreen, "kwt.ans", true, "kwt.ans"},
        {FieldRipScreen, "", true, ""},
        {FieldRipScreen, "ABCDEFGHIJ.RIP", false, ""},
    };
    return cases;
}
