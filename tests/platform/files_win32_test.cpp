// The file services against what only Windows has: share modes, named pipes, access lists.
#include <windows.h>
// After windows.h, which it needs.
#include <aclapi.h>
#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "platform/files.hpp"
#include "support/environment.hpp"
#include "support/temp_dir.hpp"

namespace varnel {
namespace {

namespace fs = std::filesystem;

// A handle of the test's own that closes itself.
struct Handle {
    HANDLE value;
    explicit Handle(HANDLE handle) : value(handle) {}
    ~Handle() {
        if (value != INVALID_HANDLE_VALUE && value != nullptr) CloseHandle(value);
    }
    Handle(const Handle&) = delete;
    Handle& operator=(const Handle&) = delete;
    bool open() const { return value != INVALID_HANDLE_VALUE && value != nullptr; }
};

// Another program that opened the file and shares it with nobody.
TEST(FileLock, AFileHeldOpenWithoutSharingIsBusy) {
    testing::TempDir dir;
    const fs::path path = dir / "program.exe";
    testing::writeBytes(path, "x");
    const Handle other(CreateFileW(path.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr));
    ASSERT_TRUE(other.open());
    LockFailure failure = LockFailure::None;
    EXPECT_FALSE(FileLock::acquire(path, failure));
    EXPECT_EQ(failure, LockFailure::Busy);
}

// A pipe opens like a file, and a read would wait for the other end for good.
TEST(WholeFiles, ANamedPipeIsRefusedWithoutWaitingForAWriter) {
    std::random_device seed;
    const std::wstring name = L"\\\\.\\pipe\\varnel-test-" + std::to_wstring(seed());
    // One instance for each open below, each waiting for a client.
    std::vector<std::unique_ptr<Handle>> instances;
    for (int k = 0; k < 3; ++k) {
        instances.push_back(std::make_unique<Handle>(CreateNamedPipeW(
            name.c_str(), PIPE_ACCESS_OUTBOUND, PIPE_TYPE_BYTE | PIPE_WAIT, 3, 4096, 4096, 0, nullptr)));
        ASSERT_TRUE(instances.back()->open());
    }
    const fs::path pipe(name);
    EXPECT_FALSE(InputFile::open(pipe));
    EXPECT_FALSE(MappedFile::open(pipe));
    EXPECT_FALSE(readWholeFile(pipe));
}

std::vector<BYTE> currentUserSid() {
    const Handle token([] {
        HANDLE opened = nullptr;
        return OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &opened) ? opened : nullptr;
    }());
    DWORD size = 0;
    GetTokenInformation(token.value, TokenUser, nullptr, 0, &size);
    std::vector<BYTE> user(size);
    if (size == 0 || !GetTokenInformation(token.value, TokenUser, user.data(), size, &size)) return {};
    const PSID sid = reinterpret_cast<TOKEN_USER*>(user.data())->User.Sid;
    const BYTE* first = static_cast<const BYTE*>(sid);
    return std::vector<BYTE>(first, first + GetLengthSid(sid));
}

// What the folder's security descriptor says about who may use it.
struct FolderAccess {
    bool ownedByUser = false;
    bool protectedList = false;        // nothing inherited from the folder above
    std::vector<bool> entriesForUser;  // one per entry: an allowing entry for the user
};

FolderAccess accessOf(const fs::path& folder, PSID user) {
    FolderAccess access;
    PSID owner = nullptr;
    PACL acl = nullptr;
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    if (GetNamedSecurityInfoW(folder.c_str(), SE_FILE_OBJECT, OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION,
                              &owner, nullptr, &acl, nullptr, &descriptor) != ERROR_SUCCESS)
        return access;
    access.ownedByUser = owner && EqualSid(owner, user);
    SECURITY_DESCRIPTOR_CONTROL control = 0;
    DWORD revision = 0;
    access.protectedList =
        GetSecurityDescriptorControl(descriptor, &control, &revision) && (control & SE_DACL_PROTECTED) != 0;
    for (DWORD k = 0; acl && k < acl->AceCount; ++k) {
        void* entry = nullptr;
        if (!GetAce(acl, k, &entry)) break;
        const auto* allowed = static_cast<const ACCESS_ALLOWED_ACE*>(entry);
        access.entriesForUser.push_back(allowed->Header.AceType == ACCESS_ALLOWED_ACE_TYPE &&
                                        EqualSid(const_cast<DWORD*>(&allowed->SidStart), user));
    }
    LocalFree(descriptor);
    return access;
}

// Everyone given full control, inheritance from above switched back on: a folder made too open.
bool openToEveryone(const fs::path& folder) {
    SID_IDENTIFIER_AUTHORITY world = SECURITY_WORLD_SID_AUTHORITY;
    PSID everyone = nullptr;
    if (!AllocateAndInitializeSid(&world, 1, SECURITY_WORLD_RID, 0, 0, 0, 0, 0, 0, 0, &everyone)) return false;
    EXPLICIT_ACCESSW entry{};
    entry.grfAccessPermissions = GENERIC_ALL;
    entry.grfAccessMode = GRANT_ACCESS;
    entry.grfInheritance = NO_INHERITANCE;
    entry.Trustee.TrusteeForm = TRUSTEE_IS_SID;
    entry.Trustee.TrusteeType = TRUSTEE_IS_WELL_KNOWN_GROUP;
    entry.Trustee.ptstrName = static_cast<LPWSTR>(everyone);
    PACL acl = nullptr;
    const bool ok = SetEntriesInAclW(1, &entry, nullptr, &acl) == ERROR_SUCCESS &&
                    SetNamedSecurityInfoW(const_cast<wchar_t*>(folder.c_str()), SE_FILE_OBJECT,
                                          DACL_SECURITY_INFORMATION | UNPROTECTED_DACL_SECURITY_INFORMATION, nullptr,
                                          nullptr, acl, nullptr) == ERROR_SUCCESS;
    LocalFree(acl);
    FreeSid(everyone);
    return ok;
}

// Whether the file system keeps a folder's access list as set: Wine over a file system without
// extended attributes makes one up from the Unix mode bits instead.
bool keepsAccessLists(const fs::path& probe, PSID user) {
    fs::create_directory(probe);
    const DWORD aclSize = static_cast<DWORD>(sizeof(ACL) + sizeof(ACCESS_ALLOWED_ACE)) + GetLengthSid(user);
    std::vector<DWORD> aclBuffer(aclSize / sizeof(DWORD) + 1);
    const auto acl = reinterpret_cast<PACL>(aclBuffer.data());
    if (!InitializeAcl(acl, aclSize, ACL_REVISION) || !AddAccessAllowedAce(acl, ACL_REVISION, FILE_ALL_ACCESS, user) ||
        SetNamedSecurityInfoW(const_cast<wchar_t*>(probe.c_str()), SE_FILE_OBJECT,
                              DACL_SECURITY_INFORMATION | PROTECTED_DACL_SECURITY_INFORMATION, nullptr, nullptr, acl,
                              nullptr) != ERROR_SUCCESS)
        return false;
    const FolderAccess access = accessOf(probe, user);
    return access.protectedList && access.entriesForUser == std::vector<bool>{true};
}

class PrivateUserFolderTest : public ::testing::Test {
protected:
    testing::TempDir dir;
    testing::ScopedEnvironment base{testing::privateFolderBaseVariable, dir.path().string()};
};

TEST_F(PrivateUserFolderTest, IsOwnedAndUsableByTheUserAloneAndRepairedWhenTooOpen) {
    std::vector<BYTE> user = currentUserSid();
    ASSERT_FALSE(user.empty());
    const std::optional<fs::path> folder = privateUserFolder();
    ASSERT_TRUE(folder);
    EXPECT_EQ(folder->parent_path(), dir.path());
    FolderAccess access = accessOf(*folder, user.data());
    EXPECT_TRUE(access.ownedByUser);
    if (!keepsAccessLists(dir / "probe", user.data()))
        GTEST_SKIP() << "this file system does not keep the access lists set on it";
    EXPECT_TRUE(access.protectedList);
    EXPECT_EQ(access.entriesForUser, std::vector<bool>{true});

    ASSERT_TRUE(openToEveryone(*folder));
    ASSERT_NE(accessOf(*folder, user.data()).entriesForUser, std::vector<bool>{true});
    ASSERT_EQ(privateUserFolder(), folder);
    access = accessOf(*folder, user.data());
    EXPECT_TRUE(access.protectedList);
    EXPECT_EQ(access.entriesForUser, std::vector<bool>{true});
}

TEST_F(PrivateUserFolderTest, RefusesALinkPlantedUnderItsName) {
    const fs::path elsewhere = dir / "elsewhere";
    fs::create_directory(elsewhere);
    const fs::path planted = dir / "varnel-assistant";
    // Wine answers success and makes nothing: only a link that is there counts.
    const bool made = CreateSymbolicLinkW(planted.c_str(), elsewhere.c_str(),
                                          SYMBOLIC_LINK_FLAG_DIRECTORY | SYMBOLIC_LINK_FLAG_ALLOW_UNPRIVILEGED_CREATE);
    const DWORD attributes = GetFileAttributesW(planted.c_str());
    if (!made || attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_REPARSE_POINT) == 0)
        GTEST_SKIP() << "no folder symlink can be made here";
    EXPECT_FALSE(privateUserFolder());
    RemoveDirectoryW(planted.c_str());
}

}  // namespace
}  // namespace varnel
