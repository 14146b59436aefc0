/*
 * Decides whether an input of a generated material is shown by evaluating a small text expression
 * over the material's inputs. parseCondition pulls tokens from a Tokenizer and reorders them into
 * postfix with an operator stack; evaluateCondition runs that queue on a value stack, and
 * isInputVisible joins the two for one named input. Errors lean toward visible: a failed parse
 * returns an empty queue, which evaluates to true, and a failed evaluation gives true as well.
 * Input tokens hold pointers to the material's records, which must stay in place until evaluation
 * ends.
 */
#include "procedural/materials/InputConditions.h"

#include <cstring>

#include "core/log/Report.h"
#include "core/text/Format.h"
#include "core/text/StringUtils.h"
#include "procedural/materials/GeneratedMaterial.h"

namespace engine {

namespace {

// The numeric order carries meaning: codes index kPrecedence, kNegate to kNot are tested as the
// unary range, and comparisons with kOpen set the group marks apart, so a new code cannot simply
// be inserted.
enum OperatorCode : int32_t {
    kOr = 0,
    kAnd = 1,
    kEqual = 2,
    kNotEqual = 3,
    kGreater = 4,
    kGreaterEqual = 5,
    kLess = 6,
    kLessEqual = 7,
    kAdd = 8,
    kSubtract = 9,
    kMultiply = 10,
    kDivide = 11,
    kNegate = 12,
    kPlus = 13,
    kNot = 14,
    kOpen = 15,
    kClose = 16,
};

// Indexed by code. The last four entries belong to the component codes 17 to 20, which only input
// tokens carry and which parsing does not look up.
constexpr int32_t kPrecedence[kConditionOperatorCount] = {1, 2, 3, 3, 4, 4, 4, 4, 5, 5, 6, 6, 7, 7, 7, 0, 0, 0, 0, 0, 0};
constexpr const char* kTwoCharacterOperators[6] = {"||", "&&", "==", "!=", ">=", "<="};
constexpr int32_t kTwoCharacterCodes[6] = {kOr, kAnd, kEqual, kNotEqual, kGreaterEqual, kLessEqual};
constexpr const char kTrueText[] = "true";
constexpr const char kFalseText[] = "false";
// An input token's code is this plus the component index, so y is 18 and w is 20, just above the
// operators.
constexpr int32_t kComponentX = 17;

void reportCondition(const char* what, const char* text, size_t length, const GeneratedMaterial* material) {
    const StdString message = formatString("Input condition \"%.*s\": %s", static_cast<int>(length), text, what);
    reportError(message.c_str(), 0, __FILE__, __LINE__, kReportError,
                material != nullptr ? material->getInstanceId() : 0);
}

bool isIdentifierStart(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_' || c == '$';
}
bool isIdentifierPart(char c) { return isIdentifierStart(c) || (c >= '0' && c <= '9'); }
bool isDigit(char c) { return c >= '0' && c <= '9'; }
bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

struct Tokenizer {
    const char* text;
    size_t length;
    GeneratedMaterial* material;
    size_t at = 0;
    bool error = false;

    void fail(const char* what) {
        reportCondition(what, text, length, material);
        error = true;
    }

    // One token; false at the end of the text or after an error.
    bool next(ConditionToken* token) {
        while (at < length && isSpace(text[at])) ++at;
        if (at >= length) return false;
        const char c = text[at];
        *token = ConditionToken{};
        // Signs are taken before numbers, so -4 becomes an operator and the number 4;
        // parseCondition settles whether the sign is unary.
        if (c == '+' || c == '-') {
            token->kind = ConditionToken::kOperator;
            token->code = c == '+' ? kAdd : kSubtract;
            ++at;
            return true;
        }
        if (isDigit(c) || (c == '.' && at + 1 < length && isDigit(text[at + 1]))) {
            // Decimal digits with an optional fraction, read without locale.
            double value = 0.0;
            while (at < length && isDigit(text[at])) value = value * 10.0 + (text[at++] - '0');
            if (at < length && text[at] == '.') {
                ++at;
                // For 2.5 the integer loop leaves 2, then 5 * 0.1 is added. For "3." the fraction
                // loop does not run and the value stays 3.
                double scale = 0.1;
                while (at < length && isDigit(text[at])) {
                    value += (text[at++] - '0') * scale;
                    scale *= 0.1;
                }
            }
            token->kind = ConditionToken::kNumber;
            token->number = static_cast<float>(value);
            return true;
        }
        // Pairs are tried before single characters; otherwise >= would give kGreater and then fail
        // on the equals sign.
        if (at + 1 < length) {
            for (int i = 0; i < 6; ++i) {
                if (c == kTwoCharacterOperators[i][0] && text[at + 1] == kTwoCharacterOperators[i][1]) {
                    token->kind = ConditionToken::kOperator;
                    token->code = kTwoCharacterCodes[i];
                    at += 2;
                    return true;
                }
            }
        }
        // Round and square brackets share the same two codes, so either kind closes the other: (a]
        // is accepted.
        static constexpr char kSingles[] = "!([)]*/<>";
        static constexpr int32_t kSingleCodes[] = {kNot, kOpen, kOpen, kClose, kClose, kMultiply, kDivide, kLess, kGreater};
        for (int i = 0; kSingles[i] != 0; ++i) {
            if (c == kSingles[i]) {
                token->kind = ConditionToken::kOperator;
                token->code = kSingleCodes[i];
                ++at;
                return true;
            }
        }
        if (isIdentifierStart(c)) return identifier(token);
        fail("unexpected character");
        return false;
    }

    bool identifier(ConditionToken* token) {
        char buffer[kConditionIdentifierBytes];
        size_t n = 0;
        while (at < length && isIdentifierPart(text[at])) {
            // One byte is kept for the terminating zero, so 127 characters fit and the next one
            // fails.
            if (n + 1 >= kConditionIdentifierBytes) {
                fail("an identifier is longer than the limit");
                return false;
            }
            buffer[n++] = text[at++];
        }
        buffer[n] = 0;
        // Literals are tested before the lookup, so an input called true cannot be reached by that
        // name. Without the length test, memcmp over n bytes would also accept a prefix such as
        // tr.
        if (n == sizeof kTrueText - 1 && std::memcmp(buffer, kTrueText, n) == 0) {
            token->kind = ConditionToken::kBool;
            token->boolean = true;
            return true;
        }
        if (n == sizeof kFalseText - 1 && std::memcmp(buffer, kFalseText, n) == 0) {
            token->kind = ConditionToken::kBool;
            token->boolean = false;
            return true;
        }
        const InputRecord* input = material != nullptr ? material->findInput(buffer) : nullptr;
        if (input == nullptr) {
            // An identifier that names no input reads as true; a suffix goes with it.
            if (at + 1 < length && text[at] == '.' && isIdentifierStart(text[at + 1])) at += 2;
            token->kind = ConditionToken::kBool;
            token->boolean = true;
            return true;
        }
        token->kind = ConditionToken::kInput;
        token->code = kComponentX;
        token->input = input;
        if (at + 1 < length && text[at] == '.' && isIdentifierStart(text[at + 1])) {
            const char letter = text[at + 1];
            at += 2;
            int32_t component = 0;
            if (letter == 'y') component = 1;
            if (letter == 'z') component = 2;
            if (letter == 'w') component = 3;
            // The count is -1 for image inputs, so a suffix on one fails even for x. On a
            // two-component input z has index 2 and fails, since 2 >= 2.
            if (component >= componentCountOfInputType(input->type)) {
                const StdString what = formatString("component '%c' of input '%s' does not exist", letter, buffer);
                fail(what.c_str());
                return false;
            }
            token->code = kComponentX + component;
        }
        return true;
    }
};

bool isOperator(const ConditionToken& token, int32_t code) {
    return token.kind == ConditionToken::kOperator && token.code == code;
}

}  // namespace

// Operands go straight to the output, while operators wait on the stack until one that binds no
// tighter, a close group or the end releases them. For a + 2 * 3 > 4, the > releases * and then +,
// giving a 2 3 * + 4 >.
ConditionQueue parseCondition(const char* text, size_t length, GeneratedMaterial* material) {
    ConditionQueue output;
    std::vector<ConditionToken> stack;
    Tokenizer tokenizer{text, length, material};
    ConditionToken previous;
    previous.kind = ConditionToken::kOperator;
    previous.code = kOpen;
    ConditionToken token;
    while (tokenizer.next(&token)) {
        if (token.kind != ConditionToken::kOperator) {
            output.push_back(token);
            previous = token;
            continue;
        }
        // After an operator or an open group an operand must follow, so a sign there is unary;
        // after an operand or a close group it is binary. Thus a * -1 negates while (a) - 1
        // subtracts. The initial value of previous makes a leading sign unary too.
        if ((token.code == kSubtract || token.code == kAdd) && previous.kind == ConditionToken::kOperator &&
            previous.code <= kOpen) {
            token.code = token.code == kSubtract ? kNegate : kPlus;
        }
        if (token.code == kOpen) {
            stack.push_back(token);
        } else if (token.code == kClose) {
            for (;;) {
                if (stack.empty()) {
                    reportCondition("a close group without its open group", text, length, material);
                    return {};
                }
                const ConditionToken top = stack.back();
                stack.pop_back();
                if (isOperator(top, kOpen)) break;
                output.push_back(top);
            }
        } else {
            // Unary operators bind to what follows: they never pop an equal one.
            const bool unary = token.code >= kNegate && token.code <= kNot;
            // Popping on equal precedence groups binary operators from the left: 8 - 3 - 2 becomes
            // 8 3 - 2 -, which is 3, where a strict comparison would give 8 - (3 - 2), which is 7.
            // In !-a neither unary operator pops the other, so the negation is output, and
            // applied, first.
            while (!stack.empty() && !isOperator(stack.back(), kOpen) &&
                   (unary ? kPrecedence[stack.back().code] > kPrecedence[token.code]
                          : kPrecedence[stack.back().code] >= kPrecedence[token.code])) {
                output.push_back(stack.back());
                stack.pop_back();
            }
            stack.push_back(token);
        }
        previous = token;
    }
    // The loop also ends when the tokenizer fails, so the tokens gathered so far are dropped
    // instead of being evaluated as a shorter condition.
    if (tokenizer.error) return {};
    // An open group that was never closed moves into the queue as well; evaluateCondition rejects
    // it by its code.
    while (!stack.empty()) {
        output.push_back(stack.back());
        stack.pop_back();
    }
    return output;
}

namespace {

struct ConditionValue {
    bool isBool = true;
    bool boolean = true;
    float number = 0.0f;
    bool fromOperator = false;
};

bool asBool(const ConditionValue& v) {
    if (v.fromOperator) {
        reportError("Input condition: an operator stands where a value was expected", 0, __FILE__, __LINE__,
                    kReportWarning, 0);
        return true;
    }
    return v.isBool ? v.boolean : v.number != 0.0f;
}
float asNumber(const ConditionValue& v) {
    if (v.fromOperator) {
        reportError("Input condition: an operator stands where a value was expected", 0, __FILE__, __LINE__,
                    kReportWarning, 0);
        return 1.0f;
    }
    // Bools can take part in arithmetic and comparisons: true + true gives 2.
    return v.isBool ? (v.boolean ? 1.0f : 0.0f) : v.number;
}
ConditionValue boolValue(bool b) { return ConditionValue{true, b, 0.0f, false}; }
ConditionValue numberValue(float f) { return ConditionValue{false, false, f, false}; }

}  // namespace

bool evaluateCondition(const ConditionQueue& queue) {
    // Covers an empty text as well as a failed parse, which has already been reported.
    if (queue.empty()) return true;
    std::vector<ConditionValue> stack;
    for (const ConditionToken& token : queue) {
        switch (token.kind) {
            case ConditionToken::kBool: stack.push_back(boolValue(token.boolean)); continue;
            case ConditionToken::kNumber: stack.push_back(numberValue(token.number)); continue;
            case ConditionToken::kInput:
                // A boolean input reads component 0 whichever suffix was written.
                if (token.input->widgetKind == kWidgetBoolean) {
                    stack.push_back(boolValue(token.input->value.components[0] != 0.0f));
                } else {
                    stack.push_back(numberValue(token.input->value.components[token.code - kComponentX]));
                }
                continue;
            default: break;
        }
        const bool unary = token.code >= kNegate && token.code <= kNot;
        const size_t needed = unary ? 1 : 2;
        // The size test must precede the pops, since popping an empty vector is undefined. The
        // code test catches a leftover open group even when two values are available.
        if (stack.size() < needed || token.code >= kOpen) {
            reportError("Input condition: an operator lacks its operands", 0, __FILE__, __LINE__, kReportError, 0);
            return true;
        }
        // The right operand was pushed last and comes off first: 10 4 - gives right 4 and left 10,
        // hence 6.
        const ConditionValue right = stack.back();
        stack.pop_back();
        if (unary) {
            if (token.code == kNegate) stack.push_back(numberValue(-asNumber(right)));
            if (token.code == kPlus) stack.push_back(numberValue(asNumber(right)));
            if (token.code == kNot) stack.push_back(boolValue(!asBool(right)));
            continue;
        }
        const ConditionValue left = stack.back();
        stack.pop_back();
        ConditionValue result;
        switch (token.code) {
            case kOr: result = boolValue(asBool(left) || asBool(right)); break;
            case kAnd: result = boolValue(asBool(left) && asBool(right)); break;
            // Equality compares exact floats even for bools, so true == 2 is false (1 against 2)
            // although true && 2 is true.
            case kEqual: result = boolValue(asNumber(left) == asNumber(right)); break;
            case kNotEqual: result = boolValue(asNumber(left) != asNumber(right)); break;
            case kGreater: result = boolValue(asNumber(left) > asNumber(right)); break;
            case kGreaterEqual: result = boolValue(asNumber(left) >= asNumber(right)); break;
            case kLess: result = boolValue(asNumber(left) < asNumber(right)); break;
            case kLessEqual: result = boolValue(asNumber(left) <= asNumber(right)); break;
            case kAdd: result = numberValue(asNumber(left) + asNumber(right)); break;
            case kSubtract: result = numberValue(asNumber(left) - asNumber(right)); break;
            case kMultiply: result = numberValue(asNumber(left) * asNumber(right)); break;
            // Only kDivide gets here, as the unary codes and those from kOpen up were handled
            // above. A zero divisor is not reported: with IEEE floats 1 / 0 is infinite, which
            // reads as true.
            default: result = numberValue(asNumber(left) / asNumber(right)); break;
        }
        stack.push_back(result);
    }
    // Operands with no operator between them, as in 1 2, leave more than one value.
    if (stack.size() != 1) {
        reportError("Input condition: the expression does not come to one value", 0, __FILE__, __LINE__,
                    kReportError, 0);
        return true;
    }
    return asBool(stack.back());
}

bool evaluateConditionText(const char* text, size_t length, GeneratedMaterial* material) {
    return evaluateCondition(parseCondition(text, length, material));
}

// Parses the condition afresh on each call, so the answer follows the current input values; an
// unknown name gives a warning and counts as visible.
bool GeneratedMaterial::isInputVisible(const char* name) {
    const InputRecord* input = findInput(name);
    if (input == nullptr) {
        const StdString text = formatString("Generated material '%s' has no input '%s'", getName(), name ? name : "");
        reportError(text.c_str(), 0, __FILE__, __LINE__, kReportWarning, getInstanceId());
        return true;
    }
    if (input->condition.empty()) return true;
    const StdString condition = input->condition;  // the lookups inside may not move it, but keep a copy
    return evaluateCondition(parseCondition(condition.data(), condition.size(), this));
}

}  // namespace engine
