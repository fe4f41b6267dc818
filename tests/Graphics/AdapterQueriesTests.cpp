// Adapter queries: video memory from WMI and DxDiag, DirectDraw pixel formats and colours.
#include "Engine/Graphics/AdapterQueries.h"
#include "Engine/Utils/ComHolder.h"

#include <gtest/gtest.h>
#include <oleauto.h>
// The DxDiag provider's identifiers are in no import library.
#include <initguid.h>
#include <dxdiag.h>

#include <algorithm>
#include <cmath>
#include <cwchar>
#include <map>
#include <memory>
#include <string>
#include <vector>

// Runs against whatever adapter the machine has, so each query is only held to its own result
// code: on success the output must be filled, and on failure the byte count must be zeroed.
TEST(AdapterQueries, VideoMemoryIsNeverAnotherControllersFigure)
{
    const HMONITOR primary = MonitorFromPoint(POINT{0, 0}, MONITOR_DEFAULTTOPRIMARY);
    WCHAR deviceId[kDisplayDeviceIdLength] = L"untouched";
    const HRESULT idResult = QueryDisplayDeviceId(primary, deviceId);
    if (SUCCEEDED(idResult)) {
        EXPECT_NE(deviceId[0], 0);
    }

    // 12345 is a marker: a 0 after a failure shows the call cleared the count rather than leaving
    // it as it was.
    DWORD bytes = 12345;
    const HRESULT memoryResult = QueryVideoMemoryWmi(primary, bytes);
    if (FAILED(memoryResult)) {
        EXPECT_EQ(bytes, 0u);
    } else {
        EXPECT_GT(bytes, 0u);
    }

    // A monitor no adapter drives has no identifier; an empty one would match every controller.
    const HMONITOR nobody = reinterpret_cast<HMONITOR>(0x5A5A5A5A);
    EXPECT_EQ(QueryDisplayDeviceId(nobody, deviceId), E_FAIL);
    // Resets the marker so the zero check below proves this second call cleared the count, not the
    // earlier one.
    bytes = 12345;
    EXPECT_EQ(QueryVideoMemoryWmi(nobody, bytes), E_FAIL);
    EXPECT_EQ(bytes, 0u);
}

namespace {

// A real Win32_VideoController row of WMI whose identifier and memory are the test's own:
// Get answers those two and forwards everything else.
class CControllerRow : public IWbemClassObject {
public:
    // The device text is kept as a pointer, not copied, so it must outlive the row; in the tests
    // it is always a string literal.
    CControllerRow(IWbemClassObject* real, const wchar_t* deviceId, LONGLONG memory)
        : m_Real(CComHolder<IWbemClassObject>::Share(real)), m_DeviceId(deviceId), m_Memory(memory)
    {
    }

    // Lets RowsReleased confirm that every AddRef made by the enumerator was matched by a Release
    // from the code under test.
    ULONG References() const { return m_References; }

    // Only PNPDeviceID and AdapterRAM are answered here, matched without regard to case. A missing
    // test value comes back as VT_NULL with S_OK, so the caller must check the variant type and
    // not just the result. A memory of 0x80000000 arrives as a negative LONG, -2147483648.
    HRESULT STDMETHODCALLTYPE Get(LPCWSTR name, LONG flags, VARIANT* value, CIMTYPE* type, LONG* flavor) override
    {
        const bool isId = lstrcmpiW(name, L"PNPDeviceID") == 0, isMemory = lstrcmpiW(name, L"AdapterRAM") == 0;
        if (!isId && !isMemory)
            return m_Real->Get(name, flags, value, type, flavor);
        VariantInit(value);
        if (isId && m_DeviceId) {
            value->vt = VT_BSTR;
            value->bstrVal = SysAllocString(m_DeviceId);
        } else if (isMemory && m_Memory >= 0) {
            value->vt = VT_I4; // as WMI hands the unsigned figure over
            value->lVal = LONG(m_Memory);
        } else {
            value->vt = VT_NULL;
        }
        return S_OK;
    }

    // Hands out this object for IUnknown and IWbemClassObject only, with an AddRef that the caller
    // must later release.
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID id, void** object) override
    {
        if (id != IID_IUnknown && id != IID_IWbemClassObject) {
            *object = nullptr;
            return E_NOINTERFACE;
        }
        *object = this;
        AddRef();
        return S_OK;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return ++m_References; }
    // The count only falls here and nothing is deleted at zero, because the row stays alive in
    // m_Rows until the enumerator goes away.
    ULONG STDMETHODCALLTYPE Release() override { return --m_References; } // the test owns the row
    // This and every method below forward unchanged to the real row, so anything other than the
    // two faked properties behaves as WMI's own answer.
    HRESULT STDMETHODCALLTYPE GetQualifierSet(IWbemQualifierSet** set) override { return m_Real->GetQualifierSet(set); }
    HRESULT STDMETHODCALLTYPE Put(LPCWSTR name, LONG flags, VARIANT* value, CIMTYPE type) override
    {
        return m_Real->Put(name, flags, value, type);
    }
    HRESULT STDMETHODCALLTYPE Delete(LPCWSTR name) override { return m_Real->Delete(name); }
    HRESULT STDMETHODCALLTYPE GetNames(LPCWSTR qualifier, LONG flags, VARIANT* value, SAFEARRAY** names) override
    {
        return m_Real->GetNames(qualifier, flags, value, names);
    }
    HRESULT STDMETHODCALLTYPE BeginEnumeration(LONG flags) override { return m_Real->BeginEnumeration(flags); }
    HRESULT STDMETHODCALLTYPE Next(LONG flags, BSTR* name, VARIANT* value, CIMTYPE* type, LONG* flavor) override
    {
        return m_Real->Next(flags, name, value, type, flavor);
    }
    HRESULT STDMETHODCALLTYPE EndEnumeration() override { return m_Real->EndEnumeration(); }
    HRESULT STDMETHODCALLTYPE GetPropertyQualifierSet(LPCWSTR name, IWbemQualifierSet** set) override
    {
        return m_Real->GetPropertyQualifierSet(name, set);
    }
    HRESULT STDMETHODCALLTYPE Clone(IWbemClassObject** copy) override { return m_Real->Clone(copy); }
    HRESULT STDMETHODCALLTYPE GetObjectText(LONG flags, BSTR* text) override { return m_Real->GetObjectText(flags, text); }
    HRESULT STDMETHODCALLTYPE SpawnDerivedClass(LONG flags, IWbemClassObject** made) override
    {
        return m_Real->SpawnDerivedClass(flags, made);
    }
    HRESULT STDMETHODCALLTYPE SpawnInstance(LONG flags, IWbemClassObject** made) override
    {
        return m_Real->SpawnInstance(flags, made);
    }
    HRESULT STDMETHODCALLTYPE CompareTo(LONG flags, IWbemClassObject* other) override
    {
        return m_Real->CompareTo(flags, other);
    }
    HRESULT STDMETHODCALLTYPE GetPropertyOrigin(LPCWSTR name, BSTR* className) override
    {
        return m_Real->GetPropertyOrigin(name, className);
    }
    HRESULT STDMETHODCALLTYPE InheritsFrom(LPCWSTR ancestor) override { return m_Real->InheritsFrom(ancestor); }
    HRESULT STDMETHODCALLTYPE GetMethod(LPCWSTR name, LONG flags, IWbemClassObject** in, IWbemClassObject** out) override
    {
        return m_Real->GetMethod(name, flags, in, out);
    }
    HRESULT STDMETHODCALLTYPE PutMethod(LPCWSTR name, LONG flags, IWbemClassObject* in, IWbemClassObject* out) override
    {
        return m_Real->PutMethod(name, flags, in, out);
    }
    HRESULT STDMETHODCALLTYPE DeleteMethod(LPCWSTR name) override { return m_Real->DeleteMethod(name); }
    HRESULT STDMETHODCALLTYPE BeginMethodEnumeration(LONG flags) override
    {
        return m_Real->BeginMethodEnumeration(flags);
    }
    HRESULT STDMETHODCALLTYPE NextMethod(LONG flags, BSTR* name, IWbemClassObject** in, IWbemClassObject** out) override
    {
        return m_Real->NextMethod(flags, name, in, out);
    }
    HRESULT STDMETHODCALLTYPE EndMethodEnumeration() override { return m_Real->EndMethodEnumeration(); }
    HRESULT STDMETHODCALLTYPE GetMethodQualifierSet(LPCWSTR name, IWbemQualifierSet** set) override
    {
        return m_Real->GetMethodQualifierSet(name, set);
    }
    HRESULT STDMETHODCALLTYPE GetMethodOrigin(LPCWSTR name, BSTR* className) override
    {
        return m_Real->GetMethodOrigin(name, className);
    }

private:
    CComHolder<IWbemClassObject> m_Real;
    const wchar_t* m_DeviceId; // null: no value
    LONGLONG m_Memory;         // negative: no value
    // Starts at 0; each AddRef made by Next raises it, so a count still above 0 after the search
    // means a row was never released.
    ULONG m_References = 0;
};

// The test's controller rows over WMI's first real one, handed out by an enumerator that
// records how it was asked.
class CControllerRows : public IEnumWbemClassObject {
public:
    // Each instance opens COM for the thread and closes it again in the destructor. It connects to
    // root\cimv2, enumerates Win32_VideoController and keeps only the first real row. Each step
    // runs only if the one before produced its object, so any failure leaves m_Real empty, which
    // IsValid reports.
    CControllerRows()
    {
        CoInitialize(nullptr);
        CComHolder<IWbemLocator> locator;
        if (FAILED(CoCreateInstance(CLSID_WbemLocator, nullptr, CLSCTX_INPROC_SERVER, IID_IWbemLocator,
                                    reinterpret_cast<void**>(locator.Receive()))))
            return;
        BSTR space = SysAllocString(L"\\\\.\\root\\cimv2");
        // The result is not checked; whether m_Services was filled decides whether the enumeration
        // is attempted.
        locator->ConnectServer(space, nullptr, nullptr, nullptr, 0, nullptr, nullptr, m_Services.Receive());
        SysFreeString(space);
        CComHolder<IEnumWbemClassObject> controllers;
        BSTR className = SysAllocString(L"Win32_VideoController");
        if (m_Services)
            m_Services->CreateInstanceEnum(className, 0, nullptr, controllers.Receive());
        SysFreeString(className);
        ULONG count = 0;
        if (controllers)
            controllers->Next(WBEM_INFINITE, 1, m_Real.Receive(), &count);
    }
    // Rows are cleared first because each holds a share of m_Real; all objects are released before
    // CoUninitialize so none outlives COM on this thread.
    ~CControllerRows()
    {
        m_Rows.clear();
        m_Real.Reset();
        m_Services.Reset();
        CoUninitialize();
    }

    bool IsValid() const { return bool(m_Real); }
    // The AdapterRAM of WMI's real row; false when it holds no number.
    bool RealMemory(DWORD& bytes) const
    {
        VARIANT memory;
        VariantInit(&memory);
        // Both the Get and the conversion must succeed; the conversion is AdapterRamBytes, the
        // same one checked in AdapterRamOfEverySize. The variant is cleared either way.
        const bool found = SUCCEEDED(m_Real->Get(L"AdapterRAM", 0, &memory, nullptr, nullptr)) &&
                           AdapterRamBytes(memory, bytes);
        VariantClear(&memory);
        return found;
    }

    // Every row wraps the same real row with its own identifier and memory, and the order of Add
    // calls is the order in which Next hands the rows out.
    void Add(const wchar_t* deviceId, LONGLONG memory)
    {
        m_Rows.push_back(std::make_unique<CControllerRow>(m_Real.Get(), deviceId, memory));
    }

    // True once every row that Next handed out has been released; it is also true when there are
    // no rows at all.
    bool RowsReleased() const
    {
        return std::all_of(m_Rows.begin(), m_Rows.end(), [](const auto& row) { return row->References() == 0; });
    }

    // These three fields record the last Next call's count and timeout and whether Reset was
    // called, for the test to read afterwards.
    ULONG m_Asked = 0;
    LONG m_Timeout = 0;
    bool m_Reset = false;

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID, void** object) override
    {
        *object = nullptr;
        return E_NOINTERFACE;
    }
    // Fixed counts: the enumerator lives on the test's stack and is never freed through COM.
    ULONG STDMETHODCALLTYPE AddRef() override { return 2; }
    ULONG STDMETHODCALLTYPE Release() override { return 1; }
    // Rewinds to the first row and records the call, so the test can require a rewind before
    // reading.
    HRESULT STDMETHODCALLTYPE Reset() override
    {
        m_Reset = true;
        m_Next = 0;
        return S_OK;
    }
    // Hands out up to count rows from the current position, with an AddRef on each. With 3 rows
    // and a count of 10, it returns 3 rows and S_FALSE; with 11 rows, it returns the first ten and
    // S_OK, and the eleventh stays unread unless Next is called again.
    HRESULT STDMETHODCALLTYPE Next(LONG timeout, ULONG count, IWbemClassObject** objects, ULONG* returned) override
    {
        m_Asked = count;
        m_Timeout = timeout;
        *returned = 0;
        for (; *returned < count && m_Next < m_Rows.size(); ++*returned) {
            objects[*returned] = m_Rows[m_Next++].get();
            objects[*returned]->AddRef();
        }
        return *returned == count ? S_OK : S_FALSE;
    }
    // The search is expected to read synchronously, so the other enumeration methods are refused.
    HRESULT STDMETHODCALLTYPE NextAsync(ULONG, IWbemObjectSink*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE Clone(IEnumWbemClassObject**) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE Skip(LONG, ULONG) override { return E_NOTIMPL; }

private:
    CComHolder<IWbemServices> m_Services;
    CComHolder<IWbemClassObject> m_Real;
    std::vector<std::unique_ptr<CControllerRow>> m_Rows;
    size_t m_Next = 0;
};

} // namespace

// Under Wine no controller's PNPDeviceID holds the display device's identifier, so the
// matching is shown on rows of the test's own.
TEST(AdapterQueries, VideoMemoryOfTheFirstControllerThatNamesTheDevice)
{
    // kRow begins with kDevice and goes on with more text, while kOther does not begin with it; a
    // row counts as naming the device in the first case only.
    const wchar_t* kDevice = L"PCI\\VEN_1002&DEV_6719";
    const wchar_t* kRow = L"PCI\\VEN_1002&DEV_6719&SUBSYS_03121002&REV_00\\4&1D5B0A5&0&0010";
    const wchar_t* kOther = L"PCI\\VEN_10DE&DEV_06CD&SUBSYS_079F10DE&REV_A3\\4&2A4D2C9&0&0008";
    struct CRow {
        const wchar_t* deviceId;
        LONGLONG memory; // negative: no value
    };
    struct CCase {
        const char* what;
        std::vector<CRow> rows;
        bool found;
        DWORD bytes;
    };
    // When nothing is found, the byte count must stay at the marker 12345, so FindControllerMemory
    // leaves it untouched on failure. The last case puts the only match eleventh, behind ten
    // non-matching rows, and expects it to go unfound.
    const CCase cases[] = {
        {"the row that names it, not the one before", {{kOther, 0x40000000}, {kRow, 0x80000000}}, true, 0x80000000u},
        {"the first of two that name it", {{kRow, 0x10000000}, {kRow, 0x20000000}}, true, 0x10000000u},
        {"one without memory is passed over", {{kRow, -1}, {nullptr, 0x30000000}, {kRow, 0x20000000}}, true,
         0x20000000u},
        {"none names it", {{kOther, 0x40000000}, {nullptr, 0x40000000}}, false, 12345u},
        {"no rows", {}, false, 12345u},
        {"the eleventh is never read",
         {{kOther, 1}, {kOther, 1}, {kOther, 1}, {kOther, 1}, {kOther, 1}, {kOther, 1}, {kOther, 1}, {kOther, 1},
          {kOther, 1}, {kOther, 1}, {kRow, 0x20000000}},
         false, 12345u},
    };
    for (const CCase& c : cases) {
        SCOPED_TRACE(c.what);
        // A fresh enumerator for each case, so the recorded Reset, count, timeout and reference
        // counts belong to that case alone.
        CControllerRows rows;
        ASSERT_TRUE(rows.IsValid());
        for (const CRow& row : c.rows)
            rows.Add(row.deviceId, row.memory);
        DWORD bytes = 12345;
        EXPECT_EQ(FindControllerMemory(&rows, kDevice, bytes), c.found);
        EXPECT_EQ(bytes, c.bytes);
        // The finder must rewind, ask for ten rows at a time with a 5000 timeout, and release
        // every row it received, even when no row matches.
        EXPECT_TRUE(rows.m_Reset);
        EXPECT_EQ(rows.m_Asked, 10u);
        EXPECT_EQ(rows.m_Timeout, 5000);
        EXPECT_TRUE(rows.RowsReleased());
    }
}

namespace {

// A DxDiag container of the test's own: text properties and children, and for everything else
// the real container it stands over, when there is one.
class CDxDiagStandIn : public IDxDiagContainer {
public:
    explicit CDxDiagStandIn(IDxDiagContainer* real = nullptr) : m_Real(CComHolder<IDxDiagContainer>::Share(real)) {}

    // Setting a name again replaces the earlier text.
    void SetText(const std::wstring& name, const std::wstring& text) { m_Texts[name] = text; }
    // The child is owned by m_Children and is named by its index as decimal text: "0", "1" and so
    // on.
    CDxDiagStandIn& AddChild(IDxDiagContainer* real = nullptr)
    {
        m_Children.push_back(std::make_unique<CDxDiagStandIn>(real));
        return *m_Children.back();
    }
    // Checks this container and, recursively, every child, so a child fetched through
    // GetChildContainer and never released makes the whole tree fail.
    bool AllReleased() const
    {
        return m_References == 0 && std::all_of(m_Children.begin(), m_Children.end(),
                                                [](const auto& child) { return child->AllReleased(); });
    }

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID, void** object) override
    {
        *object = nullptr;
        return E_NOINTERFACE;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return ++m_References; }
    ULONG STDMETHODCALLTYPE Release() override { return --m_References; } // the test owns it
    HRESULT STDMETHODCALLTYPE GetNumberOfChildContainers(DWORD* count) override
    {
        *count = DWORD(m_Children.size());
        return S_OK;
    }
    // Gives the index as the child's name, cut to fit the caller's buffer; an index past the last
    // child gives E_INVALIDARG.
    HRESULT STDMETHODCALLTYPE EnumChildContainerNames(DWORD index, LPWSTR name, DWORD length) override
    {
        if (index >= m_Children.size())
            return E_INVALIDARG;
        lstrcpynW(name, std::to_wstring(index).c_str(), int(length));
        return S_OK;
    }
    // Reads the decimal name back into an index, so "2" reaches the third child; each child handed
    // out gets an AddRef that the caller must release.
    HRESULT STDMETHODCALLTYPE GetChildContainer(LPCWSTR name, IDxDiagContainer** child) override
    {
        const size_t index = std::wcstoul(name, nullptr, 10);
        if (index >= m_Children.size())
            return E_INVALIDARG;
        *child = m_Children[index].get();
        (*child)->AddRef();
        return S_OK;
    }
    // Property counts and names come only from a real container; a stand-alone one answers
    // E_NOTIMPL.
    HRESULT STDMETHODCALLTYPE GetNumberOfProps(DWORD* count) override
    {
        return m_Real ? m_Real->GetNumberOfProps(count) : E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE EnumPropNames(DWORD index, LPWSTR name, DWORD length) override
    {
        return m_Real ? m_Real->EnumPropNames(index, name, length) : E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE GetProp(LPCWSTR name, VARIANT* value) override
    {
        const auto text = m_Texts.find(name);
        if (text == m_Texts.end())
            return m_Real ? m_Real->GetProp(name, value) : E_INVALIDARG;
        VariantInit(value);
        value->vt = VT_BSTR;
        value->bstrVal = SysAllocString(text->second.c_str());
        return S_OK;
    }

private:
    CComHolder<IDxDiagContainer> m_Real;
    std::map<std::wstring, std::wstring> m_Texts;
    std::vector<std::unique_ptr<CDxDiagStandIn>> m_Children;
    ULONG m_References = 0;
};

} // namespace

TEST(AdapterQueries, DxDiagMemoryOfTheFirstDisplayDeviceThatNamesTheDevice)
{
    const wchar_t* kDevice = L"PCI\\VEN_1002&DEV_6719&SUBSYS_03121002&REV_00";
    const wchar_t* kOther = L"PCI\\VEN_10DE&DEV_06CD&SUBSYS_079F10DE&REV_A3";
    struct CEntry {
        const wchar_t* key; // null: no such property
        const wchar_t* memory;
    };
    struct CCase {
        const char* what;
        std::vector<CEntry> entries;
        bool found;
        DWORD bytes;
    };
    // "256.0 MB" gives 256 << 20, that is 268435456, and "1.5 MB" gives 1572864, that is 3 << 19.
    // 4291.8 MB is about 4500278476 bytes, above 4294967295, so it must become 0xFFFFFFFF. A key
    // that is empty or only the start of the device must not match. A failed search keeps 12345.
    const CCase cases[] = {
        {"the entry that names it, not the one before", {{kOther, L"512.0 MB"}, {kDevice, L"256.0 MB"}}, true,
         256u << 20},
        {"case and an instance suffix do not matter",
         {{L"pci\\ven_1002&dev_6719&subsys_03121002&rev_00\\4&1D5B0A5&0&0010", L"1.5 MB"}}, true, 3u << 19},
        {"one without a figure is passed over", {{kDevice, L"n/a"}, {nullptr, L"64 MB"}, {kDevice, L"64 MB"}}, true,
         64u << 20},
        {"4 GB and more give the largest figure, never a wrapped one", {{kDevice, L"4291.8 MB"}}, true, 0xFFFFFFFFu},
        {"an empty key is no match", {{L"", L"256 MB"}}, false, 12345u},
        {"a shorter key is no match", {{L"PCI\\VEN_1002", L"256 MB"}}, false, 12345u},
        {"no entries", {}, false, 12345u},
    };
    for (const CCase& c : cases) {
        SCOPED_TRACE(c.what);
        CDxDiagStandIn displayDevices;
        for (const CEntry& entry : c.entries) {
            CDxDiagStandIn& device = displayDevices.AddChild();
            if (entry.key)
                device.SetText(L"szKeyDeviceID", entry.key);
            device.SetText(L"szDisplayMemoryEnglish", entry.memory);
        }
        DWORD bytes = 12345;
        EXPECT_EQ(FindDisplayMemory(&displayDevices, kDevice, bytes), c.found);
        EXPECT_EQ(bytes, c.bytes);
        // Every child that FindDisplayMemory fetched must have been released again.
        EXPECT_TRUE(displayDevices.AllReleased());
    }
}

// Wine's DxDiag entries carry no szKeyDeviceID, so the query finds nothing there; with the
// monitor's identifier put in, Wine's own figure agrees with what WMI reports for the adapter.
TEST(AdapterQueries, DxDiagMemoryAgreesWithWineAndWmi)
{
    CControllerRows wmi; // COM for the test, and WMI's real controller
    ASSERT_TRUE(wmi.IsValid());
    DWORD wmiBytes = 0;
    ASSERT_TRUE(wmi.RealMemory(wmiBytes));
    // Allows 1% either way; for WMI's 268435456 bytes, any figure within 2684354.56 of it agrees.
    const auto agrees = [wmiBytes](DWORD bytes) {
        return std::fabs(double(bytes) - double(wmiBytes)) <= 0.01 * double(wmiBytes);
    };

    const HMONITOR primary = MonitorFromPoint(POINT{0, 0}, MONITOR_DEFAULTTOPRIMARY);
    DWORD bytes = 12345;
    // Whether or not DxDiag can match this machine's monitor, the result must be consistent: a
    // success must agree with WMI, and a failure must zero the count.
    if (SUCCEEDED(QueryVideoMemoryDxDiag(primary, bytes)))
        EXPECT_TRUE(agrees(bytes)) << bytes << " against WMI's " << wmiBytes;
    else
        EXPECT_EQ(bytes, 0u);
    bytes = 12345;
    EXPECT_EQ(QueryVideoMemoryDxDiag(reinterpret_cast<HMONITOR>(0x5A5A5A5A), bytes), E_FAIL);
    EXPECT_EQ(bytes, 0u);

    WCHAR deviceId[kDisplayDeviceIdLength] = {};
    ASSERT_EQ(QueryDisplayDeviceId(primary, deviceId), S_OK);
    CComHolder<IDxDiagProvider> provider;
    ASSERT_EQ(CoCreateInstance(CLSID_DxDiagProvider, nullptr, CLSCTX_INPROC_SERVER, IID_IDxDiagProvider,
                               reinterpret_cast<void**>(provider.Receive())),
              S_OK);
    // The fields are the structure's size, the SDK version, no WHQL checks and the reserved
    // pointer.
    DXDIAG_INIT_PARAMS parameters = {sizeof(parameters), DXDIAG_DX9_SDK_VERSION, FALSE, nullptr};
    CComHolder<IDxDiagContainer> root, realDevices;
    ASSERT_EQ(provider->Initialize(&parameters), S_OK);
    ASSERT_EQ(provider->GetRootContainer(root.Receive()), S_OK);
    ASSERT_EQ(root->GetChildContainer(L"DxDiag_DisplayDevices", realDevices.Receive()), S_OK);
    DWORD count = 0;
    ASSERT_EQ(realDevices->GetNumberOfChildContainers(&count), S_OK);
    ASSERT_GT(count, 0u);
    CDxDiagStandIn displayDevices;
    for (DWORD i = 0; i < count; ++i) {
        WCHAR name[256];
        CComHolder<IDxDiagContainer> real;
        ASSERT_EQ(realDevices->EnumChildContainerNames(i, name, ARRAYSIZE(name)), S_OK);
        ASSERT_EQ(realDevices->GetChildContainer(name, real.Receive()), S_OK);
        displayDevices.AddChild(real.Get()).SetText(L"szKeyDeviceID", deviceId);
    }
    bytes = 12345;
    // Every entry now names the device, so the search must succeed and its figure must agree with
    // WMI's.
    ASSERT_TRUE(FindDisplayMemory(&displayDevices, deviceId, bytes));
    EXPECT_TRUE(agrees(bytes)) << bytes << " against WMI's " << wmiBytes;
}

TEST(AdapterQueries, AdapterRamOfEverySize)
{
    struct CCase {
        const char* name;
        VARTYPE type;
        LONG value;
        const wchar_t* text;
        bool isNumber;
        DWORD bytes;
    };
    // WMI hands the unsigned AdapterRAM over as VT_I4: from 2 GB on it arrives negative.
    const CCase cases[] = {
        {"256 MB", VT_I4, 0x10000000, nullptr, true, 0x10000000u},
        {"2 GB", VT_I4, LONG(0x80000000u), nullptr, true, 0x80000000u},
        {"4 GB less 1 MB", VT_I4, LONG(0xFFF00000u), nullptr, true, 0xFFF00000u},
        {"unsigned", VT_UI4, LONG(0xC0000000u), nullptr, true, 0xC0000000u},
        {"text", VT_BSTR, 0, L"1073741824", true, 0x40000000u},
        {"no value", VT_NULL, 0, nullptr, false, 12345u},
        {"not a number", VT_BSTR, 0, L"unknown", false, 12345u},
    };
    for (const CCase& c : cases) {
        SCOPED_TRACE(c.name);
        VARIANT value;
        VariantInit(&value);
        value.vt = c.type;
        // A text case gets a BSTR, which VariantClear frees at the end. Other cases set lVal,
        // which shares its storage in the VARIANT union with ulVal, so the VT_UI4 case reads the
        // same bits.
        if (c.type == VT_BSTR)
            value.bstrVal = SysAllocString(c.text);
        else
            value.lVal = c.value;
        DWORD bytes = 12345;
        EXPECT_EQ(AdapterRamBytes(value, bytes), c.isNumber);
        EXPECT_EQ(bytes, c.bytes);
        VariantClear(&value);
    }
}

TEST(AdapterQueries, PixelFormatLayouts)
{
    struct CCase {
        const char* name;
        DWORD bits, red, green, blue, alpha;
        BYTE shifts[4], maxima[4], losses[4], bytes;
    };
    // Each shift is the mask's lowest set bit, each maximum is the mask shifted down, and each
    // loss is 8 minus the mask's width. For red in R5G6B5, 0xF800 gives a shift of 11, a maximum
    // of 31 and a loss of 3. A missing alpha channel gives 0, 0 and 8. The byte count is the bit
    // count divided by 8.
    const CCase cases[] = {
        {"R5G6B5", 16, 0xF800, 0x07E0, 0x001F, 0, {11, 5, 0, 0}, {31, 63, 31, 0}, {3, 2, 3, 8}, 2},
        {"A8R8G8B8", 32, 0xFF0000, 0xFF00, 0xFF, 0xFF000000, {16, 8, 0, 24}, {255, 255, 255, 255}, {0, 0, 0, 0}, 4},
        {"A1R5G5B5", 16, 0x7C00, 0x03E0, 0x001F, 0x8000, {10, 5, 0, 15}, {31, 31, 31, 1}, {3, 3, 3, 7}, 2},
    };
    for (const CCase& c : cases) {
        SCOPED_TRACE(c.name);
        DDPIXELFORMAT format = {};
        format.dwSize = sizeof(format);
        // DDPF_ALPHAPIXELS is set only when the case has an alpha mask, matching how a surface
        // without alpha describes itself.
        format.dwFlags = DDPF_RGB | (c.alpha ? DDPF_ALPHAPIXELS : 0);
        format.dwRGBBitCount = c.bits;
        format.dwRBitMask = c.red;
        format.dwGBitMask = c.green;
        format.dwBBitMask = c.blue;
        format.dwRGBAlphaBitMask = c.alpha;
        PixelFormatInfo info;
        DescribePixelFormat(format, info);
        EXPECT_EQ(std::vector<BYTE>({info.redShift, info.greenShift, info.blueShift, info.alphaShift}),
                  std::vector<BYTE>(c.shifts, c.shifts + 4));
        EXPECT_EQ(std::vector<BYTE>({info.redMax, info.greenMax, info.blueMax, info.alphaMax}),
                  std::vector<BYTE>(c.maxima, c.maxima + 4));
        EXPECT_EQ(std::vector<BYTE>({info.redLoss, info.greenLoss, info.blueLoss, info.alphaLoss}),
                  std::vector<BYTE>(c.losses, c.losses + 4));
        EXPECT_EQ(info.bytesPerPixel, c.bytes);
    }
}

// A real DirectDraw object at normal cooperative level, with no window, creates a 16 by 16 R5G6B5
// surface in system memory; GetPixelFormatInfo must read that format back from the surface itself.
TEST(AdapterQueries, PixelFormatOfARealDirectDrawSurface)
{
    IDirectDraw7* ddraw = nullptr;
    ASSERT_EQ(DirectDrawCreateEx(nullptr, reinterpret_cast<void**>(&ddraw), IID_IDirectDraw7, nullptr), DD_OK);
    ASSERT_EQ(ddraw->SetCooperativeLevel(nullptr, DDSCL_NORMAL), DD_OK);
    DDSURFACEDESC2 description = {};
    description.dwSize = sizeof(description);
    description.dwFlags = DDSD_CAPS | DDSD_WIDTH | DDSD_HEIGHT | DDSD_PIXELFORMAT;
    description.ddsCaps.dwCaps = DDSCAPS_OFFSCREENPLAIN | DDSCAPS_SYSTEMMEMORY;
    description.dwWidth = description.dwHeight = 16;
    description.ddpfPixelFormat.dwSize = sizeof(DDPIXELFORMAT);
    description.ddpfPixelFormat.dwFlags = DDPF_RGB;
    description.ddpfPixelFormat.dwRGBBitCount = 16;
    description.ddpfPixelFormat.dwRBitMask = 0xF800;
    description.ddpfPixelFormat.dwGBitMask = 0x07E0;
    description.ddpfPixelFormat.dwBBitMask = 0x001F;
    IDirectDrawSurface7* surface = nullptr;
    ASSERT_EQ(ddraw->CreateSurface(&description, &surface, nullptr), DD_OK);
    PixelFormatInfo info;
    EXPECT_EQ(GetPixelFormatInfo(surface, info), S_OK);
    EXPECT_EQ(info.format.dwSize, sizeof(DDPIXELFORMAT));
    EXPECT_EQ(info.format.dwRBitMask, 0xF800u);
    EXPECT_EQ(info.redShift, 11);
    EXPECT_EQ(info.greenMax, 63);
    EXPECT_EQ(info.blueLoss, 3);
    EXPECT_EQ(info.alphaLoss, 8);
    EXPECT_EQ(info.bytesPerPixel, 2);

    // Magenta in R5G6B5: 255 >> 3 = 31 for red gives 31 << 11 = 0xF800, green is 0, and blue gives
    // 31 = 0x1F, for 0xF81F. Both ends of the key range must hold that one pixel value.
    ASSERT_EQ(SetSurfaceColourKey(surface, RGB(255, 0, 255)), DD_OK);
    DDCOLORKEY key = {};
    ASSERT_EQ(surface->GetColorKey(DDCKEY_SRCBLT, &key), DD_OK);
    EXPECT_EQ(key.dwColorSpaceLowValue, 0xF81Fu);
    EXPECT_EQ(key.dwColorSpaceHighValue, 0xF81Fu);
    // The surface is released before the DirectDraw object that created it.
    surface->Release();
    ddraw->Release();
}

TEST(AdapterQueries, ColoursMatchTheSurfaceFormat)
{
    struct CCase {
        const char* format;
        DWORD bits, red, green, blue;
        COLORREF colour;
        DWORD pixel;
    } const cases[] = {
        {"R5G6B5", 16, 0xF800, 0x07E0, 0x001F, RGB(255, 0, 255), 0xF81F},
        {"R5G6B5", 16, 0xF800, 0x07E0, 0x001F, RGB(16, 8, 16), 0x1042},
        {"X1R5G5B5", 16, 0x7C00, 0x03E0, 0x001F, RGB(255, 255, 255), 0x7FFF},
        {"X8R8G8B8", 32, 0xFF0000, 0x00FF00, 0x0000FF, RGB(16, 0, 16), 0x100010},
        {"X8R8G8B8", 32, 0xFF0000, 0x00FF00, 0x0000FF, RGB(1, 2, 3), 0x010203},
    };
    for (const CCase& c : cases) {
        SCOPED_TRACE(c.format);
        DDPIXELFORMAT format = {};
        format.dwSize = sizeof(format);
        format.dwFlags = DDPF_RGB;
        format.dwRGBBitCount = c.bits;
        format.dwRBitMask = c.red;
        format.dwGBitMask = c.green;
        format.dwBBitMask = c.blue;
        PixelFormatInfo info;
        DescribePixelFormat(format, info);
        EXPECT_EQ(MatchColour(info, c.colour), c.pixel);
    }
}
