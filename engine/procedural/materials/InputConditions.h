#pragma once
// The visibility conditions of a generated material's inputs: a small
// expression language over the material's inputs, numbers and two literals.
//
//   code  text     meaning          precedence (higher binds tighter)
//    0    ||       logical or       1
//    1    &&       logical and      2
//    2    ==       equal            3
//    3    !=       not equal        3
//    4    >        greater          4
//    5    >=       greater or equal 4
//    6    <        less             4
//    7    <=       less or equal    4
//    8    +        add              5
//    9    -        subtract         5
//   10    *        multiply         6
//   11    /        divide           6
//   12    -        negate (at the start, after an operator or an open group)  7
//   13    +        plus (the same places)                                    7
//   14    !        not              7
//   15    ( [      open group       0
//   16    ) ]      close group      0
//
// Literals: true, false. Numbers: digits with an optional fraction
// (1, 2.5, .5, 3.); a sign is always an operator. Identifiers: a letter,
// '_' or '$', then letters, digits, '_' or '$', at most 127 bytes; a longer
// one is an error. An identifier equal to a literal is that literal; else it
// names an input (identifier, then label); one that names no input is true.
// A suffix '.' and a letter picks a component: x, y, z or w (another letter
// picks x); a component the input does not have is an error. An input of
// widget kind 0 reads as a bool (component 0 not 0), others as the number of
// the picked component.
//
// Every malformed condition is reported (error) and reads as visible.

#include <cstddef>
#include <cstdint>
#include <vector>

namespace engine {

class GeneratedMaterial;
struct InputRecord;

struct ConditionToken {
    enum Kind : int32_t { kBool = 0, kNumber = 1, kInput = 2, kOperator = 3 };
    int32_t kind = kBool;
    int32_t code = 0;
    bool boolean = false;
    float number = 0.0f;
    const InputRecord* input = nullptr;
};

constexpr int32_t kConditionOperatorCount = 21;
constexpr size_t kConditionIdentifierBytes = 128;

using ConditionQueue = std::vector<ConditionToken>;

// The postfix queue of a condition; empty after an error (reported).
ConditionQueue parseCondition(const char* text, size_t length, GeneratedMaterial* material);
// An empty queue is true; a malformed one is reported and true.
bool evaluateCondition(const ConditionQueue& queue);
// parseCondition then evaluateCondition.
bool evaluateConditionText(const char* text, size_t length, GeneratedMaterial* material);

}  // namespace engine
