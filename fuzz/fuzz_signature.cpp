// libFuzzer entry: every input is a detached CMS signature file beside a
// fixed list, checked against fixed anchors (made by signingseeds.sh, whose
// valid signatures are the seeds).
#include "fuzz/fuzzcheck.h"
#include "signing/signaturecheck.h"

#include <fstream>
#include <iterator>
#include <string>

namespace
{

std::string fileText(const char *path)
{
    std::ifstream in(path, std::ios::binary);
    FUZZ_CHECK(in, "cannot read %s: build the target with its seeds", path);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

struct Fixture {
    std::string list = fileText(FUZZ_SIGNING_DIR "/list.txt");
    std::string changedList = list;
    TrustAnchors anchors;

    Fixture()
    {
        changedList[0] ^= 1;
        anchors.source = "fuzz";
        anchors.certificates.push_back(
            { FUZZ_SIGNING_DIR "/anchors.pem", fileText(FUZZ_SIGNING_DIR "/anchors.pem") });
    }
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static const Fixture fixture;
    const std::string signature(reinterpret_cast<const char *>(data), size);
    const SignatureCheck check
        = checkCmsSignature(fixture.list.data(), fixture.list.size(), signature, fixture.anchors);
    if (!check.valid) {
        FUZZ_CHECK(!check.reason.isEmpty(), "a refused signature without a reason");
        return 0;
    }
    FUZZ_CHECK(check.reason.isEmpty(), "a valid signature with a reason: %s", check.reason.constData());
    FUZZ_CHECK(!check.signer.isEmpty(), "a valid signature without a signer");
    FUZZ_CHECK(check.fingerprint.size() == 64, "fingerprint '%s'", check.fingerprint.constData());
    // What verifies this list cannot verify a list with one bit changed.
    const SignatureCheck other = checkCmsSignature(
        fixture.changedList.data(), fixture.changedList.size(), signature, fixture.anchors);
    FUZZ_CHECK(!other.valid, "a signature of the list also verifies a changed list");
    return 0;
}
