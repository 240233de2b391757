/*
 * Keeps GTrackLLinks alive with one reference from static initialisation to exit, clearing the
 * pointer before that reference is released.
 */
#include "foundation/Framework/refCount.hpp"

TrackLLinks *GTrackLLinks = nullptr;

namespace
{
struct TrackLLinksLifetime
{
  TrackLLinksLifetime()
  {
    GTrackLLinks = new TrackLLinks;
    GTrackLLinks->AddRef();
  }
  ~TrackLLinksLifetime()
  {
    TrackLLinks *holder = GTrackLLinks;
    GTrackLLinks = nullptr;
    if (holder) holder->Release();
  }
} GTrackLLinksLifetime;
} // namespace
