// vorka-trust.exe /add over a thumbprints policy of 80,000 entries of one length and one prefix,
// as a script appending for years leaves them: its decisions over the recording registry of the
// native tests, timed. A read-back that compared each entry with every other took half a minute.
// Prints the median of five runs in seconds.
#include "fake_trust_system.h"
#include "trust/add_publisher.h"
#include "trust/policy_registry.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

int main() {
    std::wstring list;
    for (unsigned i = 0; i < 80000; ++i) {
        const std::wstring number = std::to_wstring(i);
        list += (i ? L"," : L"") + std::wstring(40 - number.size(), L'A') + number;
    }
    const Publisher publisher = {L"CN=VORKA", L"0123456789ABCDEF0123456789ABCDEF01234567",
                                 L"89ABCDEF0123456789ABCDEF0123456789ABCDEF0123456789ABCDEF01234567", "DER"};
    const std::wstring path = RegistryPath(RegistryScope::Machine, kPolicyKey, kThumbprintsValue);
    std::vector<double> seconds;
    for (int run = 0; run < 5; ++run) {
        ResetTrustFake();
        TrustFake.registry[path] = RegistryString(list);
        const auto start = std::chrono::steady_clock::now();
        if (AddPublisher(publisher).outcome != kDone) {
            std::fprintf(stderr, "trust list bench: /add did not finish\n");
            return 1;
        }
        seconds.push_back(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    }
    std::sort(seconds.begin(), seconds.end());
    std::printf("%.3f\n", seconds[seconds.size() / 2]);
    return 0;
}
