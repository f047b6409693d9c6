// The banner service's list reply, and the rotation through the set it gives.
#include "fuzz/FuzzSupport.h"
#include "widgets/CBannerList.h"
#include "widgets/CBannerLoader.h"

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    fuzz::startApplication();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    QString id;
    const BannerSet set = CBannerLoader::ParseAdsReply(fuzz::bytes(data, size), &id);
    // The reply may only name banners: each needs an address, and no picture data may be present
    // yet.
    for (const BannerInfo &banner : set.banners)
        FUZZ_CHECK(!banner.url.isEmpty() && banner.data.isEmpty());
    if (!set.isAcceptable())
        return 0;
    CBannerList list;
    list.assign(set);
    // Three banners give 8 steps, more than two full rounds, so the index check also covers
    // stepping on from the last banner.
    for (int i = 0; i < 2 * list.count() + 2; ++i) {
        FUZZ_CHECK(list.current >= 0 && list.current < list.count());
        list.currentUrl();
        list.currentName();
        list.Next();
    }
    return 0;
}
