// Engine messages delivered to a script component, and the call with one
// optional argument: numbers converted to the parameter's type, the fallback
// invocation for arguments a parameter cannot take, wrong parameter counts.

#include <gtest/gtest.h>

#include <cstring>

#include "ComponentTestSupport.h"
#include "objects/entities/EntityOperations.h"
#include "objects/entities/MessageDispatchTable.h"
#include "objects/model/PrimitiveTypes.h"
#include "script/runtime/ScriptExceptions.h"
#include "script/runtime/ScriptManager.h"
#include "script/runtime/ScriptMethodLookup.h"
#include "support/ReportCapture.h"

namespace engine::test {
namespace {

// The value is copied in right behind the object header. Nothing checks that T fits the class, so
// the caller must pair them: int32_t with int32Class, float with singleClass, double with
// doubleClass. This is why the integer arguments are written as int32_t(7).
template <typename T>
ScriptObject* boxed(ScriptClass* type, T value) {
    ScriptObject* object = newScriptObject(type);
    std::memcpy(reinterpret_cast<char*>(object) + kScriptObjectHeaderSize, &value, sizeof value);
    return object;
}

const CommonScriptClasses& common() { return getScriptManager()->commonClasses(); }

// A script string is an object like any other, so it can stand in wherever an argument is passed
// as ScriptObject.
ScriptObject* text(const char* value) { return reinterpret_cast<ScriptObject*>(newScriptStringUtf8(value)); }

// A negative id means that the name is not in the table; Delivery asserts on that before it uses
// the id.
int32_t messageId(const char* name) { return getMessageDispatchTable().messageIdForName(name); }

class ScriptComponentMessageTest : public ComponentLifeTest {
protected:
    void SetUp() override {
        ComponentLifeTest::SetUp();
        // A skip raised in the base setup only returns from that function, so it has to be asked
        // for here. The entity then stays null, which TearDown allows for.
        if (IsSkipped()) return;
        entity = entityWithScript(&script);
        ASSERT_TRUE(script->setScriptClass(fixture("Messages"), nullptr));
        // Calls recorded while binding are dropped, so each test starts from an empty record.
        takeRecord();
    }
    void TearDown() override {
        // The entity goes first, while what the base class set up is still there.
        if (entity != nullptr) destroyEntityHierarchy(entity);
        ComponentLifeTest::TearDown();
    }

    GameEntity* entity = nullptr;
    ScriptComponent* script = nullptr;
};

TEST_F(ScriptComponentMessageTest, Delivery) {
    // Each kind says how the message value is filled in below: a plain number for Int and Bool, or
    // a script object for Text and BoxedInt.
    enum class Argument { None, Int, Bool, Text, BoxedInt };
    struct Case {
        const char* message;
        Argument argument;
        bool running;
        const char* record;
        const char* error;  // null: none
    } cases[] = {
        {"CameraPreCullMessage", Argument::None, true, "precull", nullptr},
        // Held back from a component that does not run.
        {"CameraPreCullMessage", Argument::None, false, "", nullptr},
        {"BecameVisibleMessage", Argument::None, false, "visible", nullptr},
        {"BecameVisibleMessage", Argument::None, true, "visible", nullptr},
        // A parameter of the root object class gets the number boxed.
        {"SceneLoadedMessage", Argument::Int, true, "scene Int32 7", nullptr},
        {"AnimationGraphEventMessage", Argument::Int, true, "event 7", nullptr},
        {"applicationFocusMessage", Argument::Bool, true, "focus True", nullptr},
        {"PlayerConnectedMessage", Argument::Text, true, "player seven", nullptr},
        {"PlayerConnectedMessage", Argument::BoxedInt, true, "", "takes a String and can not be given a Int32"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.message) + (c.running ? ", running" : ", disabled"));
        // All rows share one component, so each row sets its state anew. The switch happens before
        // the record is taken, which means that the Messages fixture must not record its own
        // enable or disable calls.
        script->setEnabled(c.running ? 1 : 0);
        const int32_t id = messageId(c.message);
        ASSERT_GE(id, 0);
        EXPECT_TRUE(script->handlesMessage(id));
        // The argument class always comes from the dispatch table, even for the BoxedInt row,
        // whose value is an Int32 object. The refusal in that row names both types, String for the
        // parameter and Int32 for the object.
        const ClassDescriptor* type = getMessageDispatchTable().messageArgumentClass(id);
        MessageArgument argument = MessageArgument::none();
        argument.argumentClass = type;
        switch (c.argument) {
            case Argument::None: break;
            case Argument::Int: argument.value = 7; break;
            case Argument::Bool: argument.value = 1; break;
            // The argument has one integer field for everything, so an object travels as its
            // address and a number as itself.
            case Argument::Text: argument.value = reinterpret_cast<uintptr_t>(text("seven")); break;
            case Argument::BoxedInt:
                argument.value = reinterpret_cast<uintptr_t>(boxed(common().int32Class, int32_t(7)));
                break;
        }
        ReportCapture capture;
        script->dispatchEngineMessage(id, argument);
        EXPECT_EQ(takeRecord(), c.record);
        if (c.error != nullptr) {
            EXPECT_TRUE(capture.contains(c.error));
        } else {
            EXPECT_EQ(capture.countWithSeverity(kSeverityError), 0u);
        }
    }
    // The component answers per class: a message without a matching method on Messages is not
    // claimed, even though the component is bound and enabled.
    EXPECT_FALSE(script->handlesMessage(messageId("LayerChangedMessage"))) << "no method, no delivery";
}

TEST_F(ScriptComponentMessageTest, CallsWithOneOptionalArgument) {
    enum class Argument { None, Int, Float, Double, Text };
    // Failures leave by two separate ways. An argument of the wrong type comes back as an
    // exception through the out parameter, while a wrong parameter count is reported as an error
    // and sets no exception. No row expects both.
    struct Case {
        const char* method;
        Argument argument;
        const char* record;
        const char* exception;  // in the exception's message; null: none
        const char* error;      // reported; null: none
    } cases[] = {
        {"TakeDouble", Argument::Int, "double 3", nullptr, nullptr},
        {"TakeFloat", Argument::Double, "float 0.1", nullptr, nullptr},
        {"TakeInt", Argument::Float, "int -2", nullptr, nullptr},
        {"TakeText", Argument::Text, "text 2.5", nullptr, nullptr},
        {"TakeNothing", Argument::None, "nothing", nullptr, nullptr},
        // The fallback invocation converts what converts and refuses the rest.
        {"TakeFloat", Argument::Text, "float 2.5", nullptr, nullptr},
        {"TakeNamed", Argument::Text, "", "TakeNamed of Messages takes no argument of type String", nullptr},
        {"TakeNothing", Argument::Int, "", nullptr, "takes 0 parameters; it is called with one argument"},
        {"TakeTwo", Argument::Int, "", nullptr, "takes 2 parameters"},
        {"TakeInt", Argument::None, "", nullptr, "takes 1 parameters; it is called with none"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.method);
        ScriptObject* argument = nullptr;
        switch (c.argument) {
            case Argument::None: break;
            case Argument::Int: argument = boxed(common().int32Class, int32_t(3)); break;
            // Converting to an integer cuts towards zero: -2.75 becomes -2, where rounding down
            // would give -3.
            case Argument::Float: argument = boxed(common().singleClass, -2.75f); break;
            case Argument::Double: argument = boxed(common().doubleClass, 0.1); break;
            // One string serves three rows. TakeText gets it unchanged, TakeFloat gets it
            // converted to 2.5, and TakeNamed cannot take a String and throws.
            case Argument::Text: argument = text("2.5"); break;
        }
        // The method is looked up on the same class that the component is bound to, so it fits the
        // instance it is invoked on.
        ScriptMethodRef method = findScriptMethodInHierarchy(fixture("Messages"), c.method, kScriptMethodInstanceOnly);
        ASSERT_FALSE(method.empty());
        ReportCapture capture;
        // It starts as null because the rows without an exception check that it is still null
        // after the call.
        ScriptObject* exception = nullptr;
        script->invokeWithArgument(method, argument, &exception);
        EXPECT_EQ(takeRecord(), c.record);
        if (c.exception != nullptr) {
            ASSERT_NE(exception, nullptr);
            ScriptExceptionDetails details;
            getScriptExceptionDetails(exception, &details);
            // Only a part of the message is compared. If it is missing, the whole text is printed
            // with the failure.
            EXPECT_NE(std::string(details.message.c_str()).find(c.exception), std::string::npos)
                << details.message.c_str();
        } else {
            EXPECT_EQ(exception, nullptr);
        }
        if (c.error != nullptr) {
            EXPECT_TRUE(capture.contains(c.error));
        } else {
            // A thrown exception must not also be logged by the call, so the TakeNamed row expects
            // no error here.
            EXPECT_EQ(capture.countWithSeverity(kSeverityError), 0u) << "exceptions are the caller's to log";
        }
    }
}

TEST_F(ScriptComponentMessageTest, CallsByName) {
    EXPECT_TRUE(script->callMethodByName("TakeNothing"));
    EXPECT_EQ(takeRecord(), "nothing");
    // The method exists but needs an argument, and the answer is the same false as for an unknown
    // name. A caller cannot tell the two cases apart by the result.
    EXPECT_FALSE(script->callMethodByName("TakeInt")) << "only parameterless methods";
    EXPECT_FALSE(script->callMethodByName("NoSuchMethod"));
    // The lookup does not mind the number of parameters; only the call does. The empty record
    // afterwards shows that neither refused call ran anything.
    EXPECT_FALSE(script->findMethodByName("TakeTwo").empty());
    EXPECT_EQ(takeRecord(), "");
}

}  // namespace
}  // namespace engine::test
