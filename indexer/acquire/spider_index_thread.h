// Spider mode: one indexing run that crawls a web site over HTTP and HTTPS
// from #SPIDERURL and the additional start URLs.
//
// SpiderIndexThread checks the settings, sets up the index data, the URL
// queue, its own HTTP session (robots.txt, form login, thumbnail and script
// checks), the buffer queue and the download threads (download_thread.h);
// then it consumes the documents the download threads deliver, one buffer
// at a time, moves from one start point to the next, and finally writes the
// index, the settings file and the summary, cleans up, finalises the output
// folder and hands the run's end to the command loop. It is the only
// consumer of the buffer queue and the only thread that writes index data
// during a spider run; it frees what the download threads use only after
// every one of them has ended.
//
// StartSpiderThread (run_hooks.h) is its starter.
#pragma once

// The thread body; the argument is not used.
void SpiderIndexThread(void* unused);

// The start URL of the run as it is crawled: #SPIDERURL canonicalised (the
// configuration keeps the text it was given).
const char* SpiderStartUrl();
