// The password's wide copy is wiped before its memory goes back: StoreGenericCredential over the
// real platform layer, with the program's own operator new and delete, which look at every block
// freed during the call. The block of the wide copy (found by its size, which no other block of
// the call has) must hold zeros alone, and no block freed may hold any part of the password in
// UTF-16. The credential must be in the store afterwards, so that the call did its work.
#include "launcher/platform.h"

#include <windows.h>
#include <wincred.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>

namespace {

// Lengths that differ, so that the wide copy's block is the only one of its size.
const char kTarget[] = "termsrv/wipe-test.example";
const char kUserName[] = "wipe-user";
const char kPassword[] = "Qz7#Kx9!Vm3%Wp5&Rt8*";
const std::size_t kWideCopyBytes = (sizeof kPassword) * sizeof(wchar_t);  // with its NUL

// Each block carries its size in front of it: the unsized delete needs it.
const std::size_t kHeader = 16;

bool watching = false;
int wideCopyBlocks = 0;  // freed while watching, of the wide copy's size
bool wideCopyWiped = true;
bool passwordLeft = false;  // some freed block holds a part of the password in UTF-16

// Whether BYTES hold four characters in a row of the password as UTF-16.
bool HoldsPasswordPart(const unsigned char* bytes, std::size_t size) {
    const std::size_t length = sizeof kPassword - 1;
    for (std::size_t start = 0; start + 4 <= length; ++start) {
        for (std::size_t at = 0; at + 8 <= size; ++at) {
            bool match = true;
            for (std::size_t i = 0; i < 4 && match; ++i) {
                match = bytes[at + 2 * i] == static_cast<unsigned char>(kPassword[start + i]) && bytes[at + 2 * i + 1] == 0;
            }
            if (match) return true;
        }
    }
    return false;
}

void LookAtFreedBlock(void* block) {
    if (block == nullptr || !watching) return;
    unsigned char* bytes = static_cast<unsigned char*>(block);
    std::size_t size;
    std::memcpy(&size, bytes - kHeader, sizeof size);
    if (size == kWideCopyBytes) {
        ++wideCopyBlocks;
        for (std::size_t i = 0; i < size; ++i) wideCopyWiped = wideCopyWiped && bytes[i] == 0;
    }
    passwordLeft = passwordLeft || HoldsPasswordPart(bytes, size);
}

}  // namespace

void* operator new(std::size_t size) {
    unsigned char* block = static_cast<unsigned char*>(std::malloc(size + kHeader));
    if (block == nullptr) throw std::bad_alloc();
    std::memcpy(block, &size, sizeof size);
    return block + kHeader;
}

void operator delete(void* block) noexcept {
    if (block == nullptr) return;
    LookAtFreedBlock(block);
    std::free(static_cast<unsigned char*>(block) - kHeader);
}

void operator delete(void* block, std::size_t) noexcept {
    operator delete(block);
}

int main() {
    const std::string target = kTarget, userName = kUserName, password = kPassword;
    watching = true;
    StoreGenericCredential(target, userName, password);
    watching = false;

    PCREDENTIALW stored = NULL;
    const bool inStore = CredReadW(L"termsrv/wipe-test.example", CRED_TYPE_GENERIC, 0, &stored) &&
                         stored->CredentialBlobSize == kWideCopyBytes - sizeof(wchar_t);
    if (stored != NULL) CredFree(stored);
    std::printf("credential stored: %s; blocks of the wide copy's size freed: %d, all zeros: %s; "
                "a part of the password in a freed block: %s\n",
                inStore ? "yes" : "no", wideCopyBlocks, wideCopyWiped ? "yes" : "no", passwordLeft ? "yes" : "no");
    return inStore && wideCopyBlocks == 1 && wideCopyWiped && !passwordLeft ? 0 : 1;
}
