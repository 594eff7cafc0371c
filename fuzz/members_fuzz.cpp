// Fuzz target for what a page can hand the control: arbitrary texts into the
// scripting members, on a live context and on made-up handles. The first
// byte picks the member, the rest is split into up to four texts at NULs.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "NuboCtl/members/members.h"

namespace {

std::vector<std::string> texts_of(const uint8_t *data, size_t size)
{
    std::vector<std::string> texts(1);
    for (size_t i = 0; i < size; ++i) {
        if (data[i] == 0 && texts.size() < 4)
            texts.emplace_back();
        else
            texts.back() += static_cast<char>(data[i]);
    }
    texts.resize(4);
    return texts;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 1 || size > 16384)
        return 0;
    static nuboctl::control_members members;
    static int64_t live = [] {
        int64_t ctx = 0;
        members.ke_new(&ctx);
        return ctx;
    }();
    std::vector<std::string> t = texts_of(data + 1, size - 1);
    const char *a = t[0].c_str(), *b = t[1].c_str(), *c = t[2].c_str(), *d = t[3].c_str();
    int64_t ctx = (data[0] & 0x80) != 0 ? live : static_cast<int64_t>(data[0]) * 8;
    nuboctl::text_result out;
    int32_t ret = 0;
    switch (data[0] % 9) {
    case 0: members.base64_decode(a, &out); break;
    case 1: members.base64_encode(a, &out); break;
    case 2: members.ke_encrypt(ctx, a, &out); break;
    case 3: members.ke_decrypt(ctx, a, &out); break;
    case 4: members.ke_hmac(ctx, a, &out); break;
    case 5: members.ke_cmac(ctx, a, &out); break;
    case 6: members.ke_set_certificate(ctx, a, b, c, &ret); break;
    case 7: members.ke_set_public_key(ctx, a, b, c, &ret); break;
    case 8: members.ke_client_key_exchange(ctx, a, b, c, d, &out); break;
    }
    return 0;
}
