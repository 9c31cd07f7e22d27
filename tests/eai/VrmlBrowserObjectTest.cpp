/*
 * Checks what a browser object does while its engine is not running: the values and node contents
 * its factory makes, events, and the registering of input filters. The fixture gives each test a
 * new browser object and its factory interface. The tests go by result codes, by what the out
 * pointers hold afterwards and by reference counts, so the order in which references are dropped
 * is part of what they check.
 */
#include "eai/FieldObjectFactory.h"
#include "eai/VrmlBrowserHost.h"
#include "eai/VrmlRecordObjects.h"
#include "tests/bridge/FakeBrowserPort.h"
#include "tests/eai/HostObjects.h"

#include <gtest/gtest.h>

#include <cmath>

namespace orbisk {
namespace {

using test::MovingFilter;
using test::Text;
using test::TextOf;

// The browser object's own objects, with no engine running: free-standing values and the small
// value objects need none.
class VrmlBrowserObjectTest : public testing::Test {
protected:
    void SetUp() override
    {
        CreateFieldObjectFactory();
        // Set before the browser object is made, so that it holds from the object's first moment.
        m_port->engineRunning = false;
        m_browser = CreateVrmlBrowser(*m_port);
        ASSERT_NE(m_browser, nullptr);
        m_factory = QueryAs<IVrmlObjectFactory>(m_browser.Get());
        ASSERT_NE(m_factory, nullptr);
    }
    void TearDown() override
    {
        // Without these two lines the members would let go only when the fixture is destroyed,
        // after DestroyFieldObjectFactory has run.
        m_factory = nullptr;
        m_browser = nullptr;
        DestroyFieldObjectFactory();
    }

    int m_key = 0;
    // Declared before m_browser, and so destroyed after it: the browser object is made over this
    // port.
    const test::FakeBrowser m_port { &m_key };
    RefPtr<IVrmlBrowser> m_browser;
    RefPtr<IVrmlObjectFactory> m_factory;
};

TEST_F(VrmlBrowserObjectTest, TheFactoryMakesValuesOfThisBrowser)
{
    // Sizes count scalars: six floats are two vectors, and a partial element is dropped.
    struct Case {
        int32_t size;
        int32_t elements;
    };
    const float floats[] = { 1, 2, 3, 4, 5, 6, 7 };
    // Seven floats give 7 / 3 = 2 vectors with one float left over. Size 0 still makes an object,
    // an empty list that has to be released.
    for (const Case& c : { Case { 6, 2 }, Case { 3, 1 }, Case { 7, 2 }, Case { 0, 0 } }) {
        IVrmlConstMFVec3f* vectors = nullptr;
        ASSERT_EQ(m_factory->CreateVrmlConstMFVec3f(c.size, floats, &vectors), S_OK);
        int32_t size = -1;
        EXPECT_EQ(vectors->GetSize(&size), S_OK);
        EXPECT_EQ(size, c.elements) << c.size;
        vectors->Release();
    }
    // A size beyond the array, or a negative one, makes nothing.
    IVrmlConstMFFloat* list = reinterpret_cast<IVrmlConstMFFloat*>(1);
    EXPECT_EQ(m_factory->CreateVrmlConstMFFloat(8, floats, &list), S_FALSE);
    // list started as a non-null dummy, so null here shows that the failed call wrote the out
    // pointer and did not just leave it alone.
    EXPECT_EQ(list, nullptr);
    EXPECT_EQ(m_factory->CreateVrmlConstMFFloat(-1, floats, &list), S_FALSE);
    EXPECT_EQ(m_factory->CreateVrmlConstMFFloat(0, {}, &list), S_OK);
    int32_t size = -1;
    EXPECT_EQ(list->GetSize(&size), S_OK);
    EXPECT_EQ(size, 0);
    list->Release();

    IVrmlConstSFVec3f* vector = nullptr;
    ASSERT_EQ(m_factory->CreateVrmlConstSFVec3f(1, 2, 3, &vector), S_OK);
    float z = 0;
    EXPECT_EQ(vector->GetZ(&z), S_OK);
    EXPECT_EQ(z, 3);
    EXPECT_EQ(TextOf([&] {
        BSTR text = nullptr;
        EXPECT_EQ(vector->ToString(&text), S_OK);
        return text;
    }()),
        "1 2 3");
    vector->Release();

    // A writable value starts at its type's default and reads it without a world.
    IVrmlSFColor* colour = nullptr;
    ASSERT_EQ(m_factory->CreateVrmlSFColor(&colour), S_OK);
    // The nines cannot be mistaken for a default, so the 0 read back must have been written by
    // GetValue.
    float rgb[3] = { 9, 9, 9 };
    EXPECT_EQ(colour->GetValue(rgb), S_OK);
    EXPECT_EQ(rgb[0], 0);
    EXPECT_EQ(colour->SetValue(0.5f, 0.25f, 1), S_OK);
    EXPECT_EQ(colour->GetValue(rgb), S_OK);
    EXPECT_EQ(rgb[1], 0.25f);
    colour->Release();

    // Images only whole, with their bytes in the caller's array.
    const uint8_t pixels[] = { 1, 2, 3, 4 };
    IVrmlConstSFImage* image = nullptr;
    // 2 * 2 * 1 needs exactly the four bytes there are, while two components would need eight.
    EXPECT_EQ(m_factory->CreateVrmlConstSFImage(2, 2, 1, pixels, &image), S_OK);
    image->Release();
    EXPECT_EQ(m_factory->CreateVrmlConstSFImage(2, 2, 2, pixels, &image), ILLEGALARGUMENT);
    // An image has at most four components, and five would also need one byte more than the array
    // holds.
    EXPECT_EQ(m_factory->CreateVrmlConstSFImage(1, 1, 5, pixels, &image), ILLEGALARGUMENT);
    // 65536 * 65536 * 4 is 2^34, which wraps to 0 in 32 bits. A size worked out in that width
    // would seem to fit the four bytes, so this case guards the width of the calculation.
    EXPECT_EQ(m_factory->CreateVrmlConstSFImage(65536, 65536, 4, pixels, &image), ILLEGALARGUMENT);

    // Missing strings and nodes make nothing.
    IVrmlConstSFString* text = reinterpret_cast<IVrmlConstSFString*>(1);
    EXPECT_EQ(m_factory->CreateVrmlConstSFString(nullptr, &text), S_FALSE);
    EXPECT_EQ(text, nullptr);
    const Text a("a");
    const BSTR strings[] = { a, nullptr };
    IVrmlConstMFString* texts = nullptr;
    // Only strings within the count matter: with 2 the null second one refuses the whole list,
    // with 1 it is not reached.
    EXPECT_EQ(m_factory->CreateVrmlConstMFString(2, strings, &texts), S_FALSE);
    EXPECT_EQ(m_factory->CreateVrmlConstMFString(1, strings, &texts), S_OK);
    texts->Release();
    IVrmlBaseNode* const noNodes[] = { nullptr };
    IVrmlConstMFNode* nodes = nullptr;
    EXPECT_EQ(m_factory->CreateVrmlConstMFNode(1, noNodes, &nodes), S_FALSE);
    EXPECT_EQ(nodes, nullptr);
    IVrmlConstSFNode* node = nullptr;
    EXPECT_EQ(m_factory->CreateVrmlConstSFNode(nullptr, &node), S_FALSE);
}

TEST_F(VrmlBrowserObjectTest, NodeContentsHoldTheirValuesAndCheckTheirIndices)
{
    IVrmlConstSFFloat* value = nullptr;
    ASSERT_EQ(m_factory->CreateVrmlConstSFFloat(0.25f, &value), S_OK);
    IVrmlField* const fields[] = { value };
    const Text transparency("transparency");
    const BSTR names[] = { transparency };
    IVrmlNodeContents* contents = nullptr;
    EXPECT_EQ(m_factory->CreateVrmlNodeContents(1, names, fields, &contents), S_OK);
    ASSERT_NE(contents, nullptr);
    // The test gives up its own reference here, so the 0.25 read below shows that the contents
    // keep the value by themselves.
    value->Release();
    // Counts beyond the arrays make nothing.
    IVrmlNodeContents* none = nullptr;
    // Both arrays have one entry, so a count of 2 is the smallest that goes beyond them.
    EXPECT_EQ(m_factory->CreateVrmlNodeContents(2, names, fields, &none), S_FALSE);
    EXPECT_EQ(none, nullptr);

    int32_t count = 0;
    EXPECT_EQ(contents->GetCount(&count), S_OK);
    EXPECT_EQ(count, 1);
    BSTR name = nullptr;
    EXPECT_EQ(contents->GetName(0, &name), S_OK);
    EXPECT_EQ(TextOf(name), "transparency");
    IVrmlConstField* field = nullptr;
    ASSERT_EQ(contents->GetField(0, &field), S_OK);
    float read = 0;
    // QueryAs returns a counted pointer that lasts for this statement only; the reference GetField
    // handed out is still released below.
    EXPECT_EQ(QueryAs<IVrmlConstSFFloat>(field)->GetValue(&read), S_OK);
    EXPECT_EQ(read, 0.25f);
    field->Release();
    // With one entry, -1 and 1 are the nearest indices outside the list at either end.
    for (int32_t index : { -1, 1 }) {
        EXPECT_EQ(contents->GetName(index, &name), S_FALSE);
        EXPECT_EQ(contents->GetField(index, &field), S_FALSE);
        // field still held the address of the object released above, so null shows that the
        // failing call cleared it.
        EXPECT_EQ(field, nullptr);
    }
    contents->Release();
}

TEST_F(VrmlBrowserObjectTest, AnEventTellsItsNameTimeAndValueAndClonesWhatItHolds)
{
    RefPtr<IVrmlEvent> event = MakeVrmlObject<VrmlEvent, IVrmlEvent>();
    RefPtr<IVrmlEventSetter> setter = QueryAs<IVrmlEventSetter>(event.Get());
    BSTR text = nullptr;
    // Nothing has been set yet, and an event in that state has no text to give.
    EXPECT_EQ(event->ToString(&text), S_FALSE);
    ASSERT_EQ(setter->SetName(Text("set_fraction")), S_OK);
    // A time stamp beyond a float's precision is kept whole and shown to about seven digits.
    ASSERT_EQ(setter->SetTimeStamp(1234567.125), S_OK);
    IVrmlConstSFFloat* value = nullptr;
    ASSERT_EQ(m_factory->CreateVrmlConstSFFloat(0.25f, &value), S_OK);
    ASSERT_EQ(setter->SetValue(value), S_OK);

    double time = 0;
    EXPECT_EQ(event->GetTimeStamp(&time), S_OK);
    EXPECT_EQ(time, 1234567.125);
    ASSERT_EQ(event->ToString(&text), S_OK);
    EXPECT_EQ(TextOf(text), "name set_fraction\ntimeStamp 1.23457e+06\nvalue 0.25\n");

    IVrmlEvent* copy = nullptr;
    ASSERT_EQ(event->Clone(&copy), S_OK);
    IVrmlConstField* copied = nullptr;
    IVrmlConstField* original = nullptr;
    ASSERT_EQ(copy->GetValue(&copied), S_OK);
    ASSERT_EQ(event->GetValue(&original), S_OK);
    // Both objects are alive at this point, so different addresses mean that the copy has a value
    // object of its own.
    EXPECT_NE(copied, original);
    IVrmlConstField* again = nullptr;
    ASSERT_EQ(event->GetValue(&again), S_OK);
    // GetValue makes a new object on each call, even for the same event. original must still be
    // held here, or the new object could be given its old address.
    EXPECT_NE(again, original);
    again->Release();
    float read = 0;
    EXPECT_EQ(QueryAs<IVrmlConstSFFloat>(copied)->GetValue(&read), S_OK);
    EXPECT_EQ(read, 0.25f);
    copied->Release();
    original->Release();
    BSTR name = nullptr;
    EXPECT_EQ(copy->GetName(&name), S_OK);
    EXPECT_EQ(TextOf(name), "set_fraction");
    copy->Release();
}

TEST_F(VrmlBrowserObjectTest, FiltersAreCountedAndLeaveWithTheirBrowserObject)
{
    RefPtr<IVrmlUI> ui = QueryAs<IVrmlUI>(m_browser.Get());
    RefPtr<MovingFilter> first(new MovingFilter());
    RefPtr<MovingFilter> second(new MovingFilter());
    EXPECT_EQ(ui->RegisterInputFilter(first.Get()), S_OK);
    EXPECT_EQ(ui->RegisterInputFilter(first.Get()), S_OK);
    // One reference is the test's and one the browser object's: registering the same filter twice
    // does not add another.
    EXPECT_EQ(first->Count(), 2u);
    EXPECT_EQ(ui->RegisterInputFilter(second.Get()), S_OK);
    // There is one place for an input filter, so registering the second lets the first go.
    EXPECT_EQ(first->Count(), 1u);
    EXPECT_EQ(second->Count(), 2u);
    // All three pointers lead to the same browser object, and it goes only when the last of them
    // does. TearDown clears the two members again, which does nothing once they are null.
    ui = nullptr;
    m_factory = nullptr;
    m_browser = nullptr;
    EXPECT_EQ(second->Count(), 1u);
}

} // namespace
} // namespace orbisk
