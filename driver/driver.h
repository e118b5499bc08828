// Program entry, command line and the conversion loop.
#pragma once

#include "driver/job.h"

int vorenza_main(int argc, char** argv);
void usage();
int non_gui_setup(ReprojJob* job, int argc, char** argv);
int gui_setup(ReprojJob* job, int argc, char** argv);
int main_loop(ReprojJob* job, int windowed);
void* cancel_repro(void* widget);
int chkavailmem(double bytes);
void* gmalloc(void* buffer, size_t size);
// Windowed mode progress (a no-op without the window).
void progress_bar_update(double fraction);
