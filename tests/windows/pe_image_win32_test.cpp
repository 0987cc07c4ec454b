// SPDX-License-Identifier: Apache-2.0
// The image of skyquill.dll as Windows sees it: the PE header's hardening
// flags, the DLLs it imports, and its version resource read through the
// version API. The DLL is the one beside this test, or SKYQUILL_PE_IMAGE.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <windows.h>

namespace {

// Checks a built DLL in two ways: by parsing its raw bytes and by asking the Windows version API.
// The path comes from the environment or from the running executable's folder. PeFile does the
// parsing and leaves nt() null for a file it does not accept as PE32+, so a test must assert on
// nt() before it reads flags or calls ImportedDlls. The version test goes without PeFile and reads
// its strings through VersionText.
std::wstring ImagePath() {
  if (const wchar_t* named = _wgetenv(L"SKYQUILL_PE_IMAGE")) {
    // A Linux path is on drive Z: under Wine.
    std::wstring path = named;
    // For example /build/skyquill.dll becomes Z:/build/skyquill.dll here and Z:\build\skyquill.dll
    // after the loop.
    if (!path.empty() && path[0] == L'/') path = L"Z:" + path;
    for (wchar_t& c : path) c = c == L'/' ? L'\\' : c;
    return path;
  }
  wchar_t exe[MAX_PATH] = {};
  GetModuleFileNameW(nullptr, exe, MAX_PATH);
  std::wstring path(exe);
  path.resize(path.find_last_of(L'\\') + 1);
  return path + L"skyquill.dll";
}

// Cuts each wide character to one byte, which keeps only ASCII intact; the tests use the result
// just for messages.
std::string Narrow(const std::wstring& wide) {
  return std::string(wide.begin(), wide.end());
}

// The file's bytes with its headers located; offsets are checked against
// the file's size before any read.
class PeFile {
 public:
  explicit PeFile(const std::wstring& path) {
    std::ifstream in(path.c_str(), std::ios::binary);
    bytes_.assign(std::istreambuf_iterator<char>(in), {});
    // A file that could not be opened leaves no bytes and stops here, with nt_ still null.
    if (!Fits(0, sizeof(IMAGE_DOS_HEADER))) return;
    const auto* dos = At<IMAGE_DOS_HEADER>(0);
    // A negative e_lfanew turns into a huge size_t, so Fits refuses it.
    if (dos->e_magic != IMAGE_DOS_SIGNATURE ||
        !Fits(dos->e_lfanew, sizeof(IMAGE_NT_HEADERS64))) {
      return;
    }
    nt_ = At<IMAGE_NT_HEADERS64>(dos->e_lfanew);
    if (nt_->Signature != IMAGE_NT_SIGNATURE ||
        nt_->OptionalHeader.Magic != IMAGE_NT_OPTIONAL_HDR64_MAGIC) {
      nt_ = nullptr;
      return;
    }
    // The section table follows the optional header, whose size is taken from the file, not from
    // sizeof. With e_lfanew 128 and an optional header of 240 bytes it starts at 128 + 24 + 240 =
    // 392.
    const size_t sections = dos->e_lfanew +
                            offsetof(IMAGE_NT_HEADERS64, OptionalHeader) +
                            nt_->FileHeader.SizeOfOptionalHeader;
    const size_t count = nt_->FileHeader.NumberOfSections;
    if (!Fits(sections, count * sizeof(IMAGE_SECTION_HEADER))) {
      nt_ = nullptr;
      return;
    }
    sections_ = At<IMAGE_SECTION_HEADER>(sections);
    sectionCount_ = count;
  }

  const IMAGE_NT_HEADERS64* nt() const { return nt_; }

  // Names of the imported DLLs, as the import directory lists them.
  std::vector<std::string> ImportedDlls() const {
    std::vector<std::string> names;
    // nt_ must not be null here. The walk ends at a descriptor without a name, which closes the
    // list by convention, or where the next one would pass the file's end.
    const IMAGE_DATA_DIRECTORY& dir =
        nt_->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_IMPORT];
    for (size_t off = Offset(dir.VirtualAddress);
         off != 0 && Fits(off, sizeof(IMAGE_IMPORT_DESCRIPTOR));
         off += sizeof(IMAGE_IMPORT_DESCRIPTOR)) {
      const auto* entry = At<IMAGE_IMPORT_DESCRIPTOR>(off);
      if (entry->Name == 0) break;
      const size_t name = Offset(entry->Name);
      if (name == 0) break;
      // strnlen stops at the end of the file when a name has no terminating zero.
      names.emplace_back(reinterpret_cast<const char*>(&bytes_[name]),
                         strnlen(reinterpret_cast<const char*>(&bytes_[name]),
                                 bytes_.size() - name));
    }
    return names;
  }

 private:
  // Compares with the bytes left instead of adding, so a large offset cannot wrap around. In a
  // 1000-byte file offset 990 leaves 10, so a length of 20 is refused.
  bool Fits(size_t offset, size_t length) const {
    return offset <= bytes_.size() && length <= bytes_.size() - offset;
  }
  template <typename T>
  const T* At(size_t offset) const {
    return reinterpret_cast<const T*>(&bytes_[offset]);
  }
  // File offset of a relative virtual address; 0 when no section holds it.
  size_t Offset(uint32_t rva) const {
    for (size_t i = 0; i < sectionCount_; ++i) {
      const IMAGE_SECTION_HEADER& s = sections_[i];
      // Bounded by the raw size, as only those bytes are in the file. With a section at 0x1000
      // whose 0x200 raw bytes start at 0x400, address 0x1010 maps to 0x410.
      if (rva >= s.VirtualAddress && rva < s.VirtualAddress + s.SizeOfRawData) {
        return rva - s.VirtualAddress + s.PointerToRawData;
      }
    }
    return 0;
  }

  std::vector<uint8_t> bytes_;
  // This pointer and sections_ lead into bytes_, which must not change once they are set.
  const IMAGE_NT_HEADERS64* nt_ = nullptr;
  const IMAGE_SECTION_HEADER* sections_ = nullptr;
  size_t sectionCount_ = 0;
};

TEST(PeImageWin32, HeaderAsksForAslrHighEntropyAndDep) {
  PeFile image(ImagePath());
  ASSERT_NE(image.nt(), nullptr) << Narrow(ImagePath()) << " is no PE32+ file";
  const WORD flags = image.nt()->OptionalHeader.DllCharacteristics;
  struct Flag {
    const char* name;
    WORD bit;
  };
  const Flag wanted[] = {
      {"DYNAMIC_BASE", IMAGE_DLLCHARACTERISTICS_DYNAMIC_BASE},
      {"HIGH_ENTROPY_VA", IMAGE_DLLCHARACTERISTICS_HIGH_ENTROPY_VA},
      {"NX_COMPAT", IMAGE_DLLCHARACTERISTICS_NX_COMPAT},
  };
  for (const Flag& f : wanted) {
    EXPECT_TRUE(flags & f.bit)
        << f.name << " missing from 0x" << std::hex << flags;
  }
  // ASLR can only move an image that keeps its relocations.
  EXPECT_FALSE(image.nt()->FileHeader.Characteristics &
               IMAGE_FILE_RELOCS_STRIPPED);
  // An image may leave the stripped flag clear and still have no relocations, so the table's size
  // is checked too.
  EXPECT_NE(image.nt()
                ->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_BASERELOC]
                .Size,
            0u);
}

// The runtime, libssp included, is linked in: the only DLLs of our own
// making that the product needs are the host's and libcurl.
TEST(PeImageWin32, ImportsNoMinGWRuntimeDll) {
  PeFile image(ImagePath());
  ASSERT_NE(image.nt(), nullptr);
  const std::vector<std::string> imports = image.ImportedDlls();
  ASSERT_FALSE(imports.empty());
  // Finding kernel32.dll proves that the import list was read; otherwise a list cut short could
  // pass for one without runtime DLLs.
  bool kernel = false;
  for (std::string name : imports) {
    for (char& c : name) c = static_cast<char>(tolower(c));
    kernel = kernel || name == "kernel32.dll";
    // rfind with position 0 tests for a prefix, so a name such as libgcc_s_seh-1.dll matches
    // libgcc.
    const bool runtime =
        name.rfind("libssp", 0) == 0 || name.rfind("libgcc", 0) == 0 ||
        name.rfind("libstdc++", 0) == 0 || name.rfind("libwinpthread", 0) == 0;
    EXPECT_FALSE(runtime) << "imports " << name;
  }
  EXPECT_TRUE(kernel) << "the import directory was not read";
}

std::wstring VersionText(const std::vector<uint8_t>& info,
                         const wchar_t* name) {
  wchar_t* value = nullptr;
  UINT length = 0;
  // The block name is the language and code page in hex: 0409 and 04b0, which is 1200, the same
  // pair the test checks in the translation list.
  const std::wstring key = std::wstring(L"\\StringFileInfo\\040904b0\\") + name;
  if (!VerQueryValueW(info.data(), key.c_str(),
                      reinterpret_cast<void**>(&value), &length) ||
      value == nullptr) {
    return L"<missing>";
  }
  // The pointer leads into info, so the text is copied; wcsnlen drops the terminating zero that
  // length counts.
  return std::wstring(value, wcsnlen(value, length));
}

TEST(PeImageWin32, VersionResourceNamesProductVersionAndFile) {
  const std::wstring path = ImagePath();
  DWORD ignored = 0;
  const DWORD size = GetFileVersionInfoSizeW(path.c_str(), &ignored);
  ASSERT_NE(size, 0u) << "no version resource in " << Narrow(path);
  std::vector<uint8_t> info(size);
  ASSERT_TRUE(GetFileVersionInfoW(path.c_str(), 0, size, info.data()));

  VS_FIXEDFILEINFO* fixed = nullptr;
  UINT length = 0;
  ASSERT_TRUE(VerQueryValueW(info.data(), L"\\",
                             reinterpret_cast<void**>(&fixed), &length));
  ASSERT_GE(length, sizeof(VS_FIXEDFILEINFO));
  EXPECT_EQ(fixed->dwSignature, 0xFEEF04BDu);
  // MAKELONG takes the low word first. Version 2.5.7 would give ms 0x00020005 and ls 0x00070000,
  // which reads as 2.5.7.0.
  const DWORD ms = MAKELONG(SKYQUILL_VERSION_MINOR, SKYQUILL_VERSION_MAJOR);
  const DWORD ls = MAKELONG(0, SKYQUILL_VERSION_PATCH);
  EXPECT_EQ(fixed->dwFileVersionMS, ms);
  EXPECT_EQ(fixed->dwFileVersionLS, ls);
  EXPECT_EQ(fixed->dwProductVersionMS, ms);
  EXPECT_EQ(fixed->dwProductVersionLS, ls);
  EXPECT_EQ(fixed->dwFileType, static_cast<DWORD>(VFT_DLL));

  // The string table's language is the one the translation list names.
  DWORD* translation = nullptr;
  ASSERT_TRUE(VerQueryValueW(info.data(), L"\\VarFileInfo\\Translation",
                             reinterpret_cast<void**>(&translation), &length));
  ASSERT_GE(length, sizeof(DWORD));
  EXPECT_EQ(*translation, MAKELONG(0x0409, 1200));

  const std::wstring version = SKYQUILL_VERSION_TEXT;
  struct Text {
    const wchar_t* name;
    std::wstring expected;
  };
  const Text texts[] = {
      {L"ProductName", L"Skyquill"},
      {L"ProductVersion", version},
      {L"FileVersion", version},
      {L"FileDescription", L"Skyquill cloud printing library"},
      {L"OriginalFilename", L"skyquill.dll"},
  };
  for (const Text& t : texts) {
    EXPECT_EQ(VersionText(info, t.name), t.expected) << Narrow(t.name);
  }
}

}  // namespace
