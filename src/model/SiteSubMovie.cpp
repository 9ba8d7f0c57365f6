/*
 * The episodes are read from the JSON key "submovies" but written as "subMovies"; min and max are
 * read as whole numbers.
 */
#include "model/SiteSubMovie.h"

const KeyTable<SiteSubMovie>& SiteSubMovie::keyTable() {
    using K = KeyTable<SiteSubMovie>;
    static const K table{
        K::key("min", &SiteSubMovie::min),
        K::key("max", &SiteSubMovie::max),
        K::key("subMovies", &SiteSubMovie::subMovies, "submovies"),
    };
    return table;
}
