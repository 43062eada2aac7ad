// The JavaScript side of zunweb_progress (zunweb.h): the rows done of a long call go to
// Module.onProgress, which a worker sets to tell its page.
mergeInto(LibraryManager.library, {
  zunweb_progress: function (done, total) {
    if (Module['onProgress']) Module['onProgress'](done >>> 0, total >>> 0);
  },
});
