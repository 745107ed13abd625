# libtorrent 2.0 (Debian's libtorrent-rasterbar-dev) as the imported target
# LibtorrentRasterbar::torrent-rasterbar of the calling folder. The package's target
# asks for TORRENT_USE_ASSERTS in Debug builds, which the release library does not
# match: that definition goes.
macro(qx_find_libtorrent)
  find_package(LibtorrentRasterbar 2.0 REQUIRED)
  get_target_property(qx_libtorrent_definitions LibtorrentRasterbar::torrent-rasterbar INTERFACE_COMPILE_DEFINITIONS)
  list(FILTER qx_libtorrent_definitions EXCLUDE REGEX "TORRENT_USE_ASSERTS")
  set_target_properties(LibtorrentRasterbar::torrent-rasterbar PROPERTIES
    INTERFACE_COMPILE_DEFINITIONS "${qx_libtorrent_definitions}")
endmacro()
