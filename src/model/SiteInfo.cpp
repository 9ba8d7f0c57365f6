/*
 * Gives the site's fields in dictionary order. skip is written as a real, and siteSubMovies reads
 * a nested array of episode groups and is left out when empty.
 */
#include "model/SiteInfo.h"

const KeyTable<SiteInfo>& SiteInfo::keyTable() {
    using K = KeyTable<SiteInfo>;
    static const K table{
        K::key("site", &SiteInfo::site),
        K::key("title", &SiteInfo::title),
        K::key("logo", &SiteInfo::logo),
        K::key("excute_js", &SiteInfo::excute_js),
        K::key("excute_ua", &SiteInfo::excute_ua),
        K::key("skip", &SiteInfo::skip),
        K::key("redirect", &SiteInfo::redirect),
        K::key("redirectUrl", &SiteInfo::redirectUrl),
        K::key("siteSubMovies", &SiteInfo::siteSubMovies),
    };
    return table;
}
