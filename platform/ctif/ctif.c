/*
 * Stand-in for the box's contact library (see include/ctif.h and
 * include/ctif_test.h). One process-wide library: a state lock for the
 * inputs, queues, logs and frames; a callback lock held while the callback
 * runs, so that ctif_remove_callback returns only once it has ended; a
 * lifecycle lock that orders start, stop and reset. The library thread runs
 * from ctif_start to ctif_stop and turns input changes into events.
 */

#define _POSIX_C_SOURCE 200809L

#include "ctif.h"
#include "ctif_test.h"

#include <ctype.h>
#include <pthread.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>

/* Simulates contact inputs whose changes reach the program as queued events. The test hooks and
   the polled input file put change requests into one ring; the library thread applies them in
   order to the input word, pushes the resulting events into a second ring and runs the callback,
   after which the program fetches the events with ctif_get_contact. Most of the library's calls
   share one pattern: take a forced result if there is one, otherwise do the work, then log the
   call, which also rewrites the record file. Functions ending in _locked expect state_lock to be
   held. */
#define REQUEST_QUEUE_SIZE CTIF_MAX_EVENTS
#define INPUT_POLL_MS 50
#define RECORD_CALLS 256
#define PATH_SIZE 4096
#define INPUT_TEXT_SIZE 64

/* One change waiting for the library thread. Unless raw is set, value is the complete new input
   word, not just the bits that change. */
typedef struct {
    int raw;            /* a raw event word rather than new inputs */
    unsigned int value;
} change_request;

/* A result that replaces a call's own work; times is the number of uses left. */
typedef struct {
    int active;
    int result;
    int times;          /* < 0: until cleared */
} forced_result;

static pthread_mutex_t state_lock = PTHREAD_MUTEX_INITIALIZER;
static pthread_mutex_t callback_lock = PTHREAD_MUTEX_INITIALIZER;
static pthread_mutex_t lifecycle_lock = PTHREAD_MUTEX_INITIALIZER;
static pthread_once_t init_once = PTHREAD_ONCE_INIT;
static pthread_cond_t wake_cond;   /* the library thread waits here */
static pthread_cond_t idle_cond;   /* ctif_test_wait_idle waits here */

/* Written only under callback_lock. */
static ctif_callback_t callback_function;

/* Everything below under state_lock. */
static struct {
    /* Mirrors whether callback_function is set, so that the record and the test hook need only
       state_lock. */
    int has_callback;
    int started;
    int stopping;
    pthread_t thread;
    unsigned int start_argument;
    unsigned int inputs;
    unsigned int events[CTIF_MAX_EVENTS];
    /* Each ring is a head index and a count: the next free slot is (head + count) modulo the size. */
    int event_head;
    int event_count;
    change_request requests[REQUEST_QUEUE_SIZE];
    int request_head;
    int request_count;
    /* Set by a push and cleared just before the callback is run. */
    int announce_pending;
    /* Covers the time in which the thread has released state_lock for the callback, so that
       ctif_test_wait_idle still sees it as busy. */
    int announcing;
    forced_result forced[CTIF_CALL_COUNT];
    ctif_call_record calls[CTIF_CALL_LOG_SIZE];
    int call_head;
    int call_log_count;
    /* Counts go on rising after the log ring has begun to overwrite old records. */
    int call_counts[CTIF_CALL_COUNT];
    ctif_frame frames[CTIF_MAX_FRAMES];
    int frame_count;
    unsigned int trigger_mask;
    int fire_count;
    char input_path[PATH_SIZE];
    char record_path[PATH_SIZE];
    char last_input_text[INPUT_TEXT_SIZE];
    struct timespec next_poll;
} lib;

static const char* const call_names[CTIF_CALL_COUNT] = {
    "ctif_set_callback",           "ctif_remove_callback",   "ctif_start",
    "ctif_stop",                   "ctif_contact_size",      "ctif_get_contact",
    "ctif_485_all_reset_stop_cmd", "ctif_485_set_mulitcast", "ctif_485_set_trigger",
};

static void init_conditions(void)
{
    /* The deadlines come from monotonic_after, so the conditions must use the same clock; a static
       initializer would leave them on the real-time clock. */
    pthread_condattr_t attr;
    pthread_condattr_init(&attr);
    pthread_condattr_setclock(&attr, CLOCK_MONOTONIC);
    pthread_cond_init(&wake_cond, &attr);
    pthread_cond_init(&idle_cond, &attr);
    pthread_condattr_destroy(&attr);
}

static void lock_state(void)
{
    /* Every path to the conditions goes through here first, so they are ready before anyone waits
       or signals. */
    pthread_once(&init_once, init_conditions);
    pthread_mutex_lock(&state_lock);
}

static void unlock_state(void)
{
    pthread_mutex_unlock(&state_lock);
}

static struct timespec monotonic_after(int ms)
{
    struct timespec at;
    clock_gettime(CLOCK_MONOTONIC, &at);
    at.tv_sec += ms / 1000;
    at.tv_nsec += (long)(ms % 1000) * 1000000L;
    /* One carry is enough, as both parts are below a second: 1500 ms after 10.7 s gives 11 s and
       1200000000 ns, which becomes 12.2 s. */
    if (at.tv_nsec >= 1000000000L) {
        at.tv_sec += 1;
        at.tv_nsec -= 1000000000L;
    }
    return at;
}

static int is_past(const struct timespec* at)
{
    struct timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    return now.tv_sec > at->tv_sec || (now.tv_sec == at->tv_sec && now.tv_nsec >= at->tv_nsec);
}

/* An unset or too long path becomes the empty string, which turns that feature off. */
static void copy_env_path(char* target, const char* name)
{
    const char* value = getenv(name);
    target[0] = '\0';
    if (value != NULL && strlen(value) < PATH_SIZE)
        strcpy(target, value);
}

/* ---- the record file (environment mode) ---- */

static int read_int(const int* field)
{
    lock_state();
    int value = *field;
    unlock_state();
    return value;
}

static unsigned int read_unsigned(const unsigned int* field)
{
    lock_state();
    unsigned int value = *field;
    unlock_state();
    return value;
}

static void write_frame_line(FILE* out, const char* key, const ctif_frame* frame)
{
    fprintf(out, "%s %d %d ", key, frame->id, frame->length);
    for (int i = 0; i < frame->length; ++i)
        fprintf(out, "%02x", frame->data[i]);
    fputc('\n', out);
}

/* Writes the whole state to a temporary file and renames it over the record, so that a reader
   never meets a half-written one. A failed open or close leaves the earlier record in place. */
static void write_record_locked(void)
{
    if (lib.record_path[0] == '\0')
        return;
    char temp[PATH_SIZE + 8];
    snprintf(temp, sizeof(temp), "%s.tmp", lib.record_path);
    FILE* out = fopen(temp, "w");
    if (out == NULL)
        return;
    fprintf(out, "started %d\n", lib.started);
    fprintf(out, "start_argument 0x%08x\n", lib.start_argument);
    fprintf(out, "callback %d\n", lib.has_callback);
    fprintf(out, "inputs 0x%04x\n", lib.inputs);
    fprintf(out, "pending %d\n", lib.event_count);
    fprintf(out, "trigger 0x%x\n", lib.trigger_mask);
    fprintf(out, "fired %d\n", lib.fire_count);
    fprintf(out, "frames %d\n", lib.frame_count);
    for (int i = 0; i < lib.frame_count; ++i)
        write_frame_line(out, "frame", &lib.frames[i]);
    int shown = lib.call_log_count < RECORD_CALLS ? lib.call_log_count : RECORD_CALLS;
    /* Shows the newest calls, oldest first: with 300 in the log, i runs from 44 to 299. */
    for (int i = lib.call_log_count - shown; i < lib.call_log_count; ++i) {
        const ctif_call_record* record = &lib.calls[(lib.call_head + i) % CTIF_CALL_LOG_SIZE];
        fprintf(out, "call %s %lld %lld %lld\n", call_names[record->call], record->argument1, record->argument2,
                record->result);
    }
    if (fclose(out) == 0)
        rename(temp, lib.record_path);
}

/* ---- calls, forced results ---- */

static int take_forced_locked(ctif_call call, int* result)
{
    forced_result* forced = &lib.forced[call];
    if (!forced->active)
        return 0;
    *result = forced->result;
    /* With times 2 the first use leaves 1 and the second ends it; a negative value is not counted
       down and stays active. */
    if (forced->times > 0 && --forced->times == 0)
        forced->active = 0;
    return 1;
}

static void log_call_locked(ctif_call call, long long argument1, long long argument2, long long result)
{
    ctif_call_record record = {call, argument1, argument2, result};
    if (lib.call_log_count < CTIF_CALL_LOG_SIZE) {
        lib.calls[(lib.call_head + lib.call_log_count) % CTIF_CALL_LOG_SIZE] = record;
        ++lib.call_log_count;
    } else {
        /* The ring is full: the new record replaces the oldest, and the head moves on to the next
           oldest. */
        lib.calls[lib.call_head] = record;
        lib.call_head = (lib.call_head + 1) % CTIF_CALL_LOG_SIZE;
    }
    ++lib.call_counts[call];
    write_record_locked();
}

/* ---- events ---- */

static void push_event_locked(unsigned int event)
{
    if (lib.event_count == CTIF_MAX_EVENTS)
        return; /* set_inputs refuses before the queues can fill */
    lib.events[(lib.event_head + lib.event_count) % CTIF_MAX_EVENTS] = event;
    ++lib.event_count;
    lib.announce_pending = 1;
}

static int fire_trigger_locked(ctif_frame* out, int max)
{
    /* Without a trigger mask nothing is fired or counted, and -1 tells this from a trigger with no
       frames. */
    if (lib.trigger_mask == 0)
        return -1;
    ++lib.fire_count;
    for (int i = 0; out != NULL && i < lib.frame_count && i < max; ++i)
        out[i] = lib.frames[i];
    /* The number of stored frames, which can exceed the number copied when max is smaller or out
       is NULL. */
    return lib.frame_count;
}

static void apply_request_locked(change_request request, int with_events)
{
    if (request.raw) {
        push_event_locked(request.value);
        return;
    }
    /* The low half of an event holds the inputs switched on, the high half those switched off.
       From 0x0003 to 0x0006, on is 0x0004 and off is 0x0001, so the event is 0x00010004. */
    unsigned int switched_on = request.value & ~lib.inputs;
    unsigned int switched_off = lib.inputs & ~request.value;
    lib.inputs = request.value;
    if (!with_events)
        return;
    /* A request that repeats the current inputs makes no event and so no callback. */
    if ((switched_on | switched_off) != 0)
        push_event_locked(switched_on | (switched_off << 16));
    /* Only switching off an input in the mask fires the trigger; switching it on does not. No
       frames are copied here, the firing is just counted. */
    if ((switched_off & lib.trigger_mask) != 0)
        fire_trigger_locked(NULL, 0);
}

static int queue_request_locked(change_request request)
{
    /* A request becomes at most one event, so limiting the sum of both queues leaves room for
       every event that accepted requests can make. */
    if (lib.request_count + lib.event_count >= CTIF_MAX_EVENTS)
        return -2;
    lib.requests[(lib.request_head + lib.request_count) % REQUEST_QUEUE_SIZE] = request;
    ++lib.request_count;
    pthread_cond_broadcast(&wake_cond);
    return 0;
}

/* New inputs: an event of the running library, or just the inputs while
 * it is stopped. */
static int submit_inputs_locked(unsigned int inputs)
{
    change_request request = {0, inputs};
    if (lib.started)
        return queue_request_locked(request);
    apply_request_locked(request, 0);
    return 0;
}

/* Reads the input file; a text that differs from the last one read is the new
 * input word. 1 with the word when there is one. */
static int read_input_file_locked(unsigned int* inputs)
{
    if (lib.input_path[0] == '\0')
        return 0;
    FILE* in = fopen(lib.input_path, "r");
    if (in == NULL)
        return 0;
    char text[INPUT_TEXT_SIZE] = {0};
    size_t n = fread(text, 1, sizeof(text) - 1, in);
    fclose(in);
    text[n] = '\0';
    /* Trimming keeps an added newline from counting as a new text. */
    while (n > 0 && isspace((unsigned char)text[n - 1]))
        text[--n] = '\0';
    const char* start = text;
    while (isspace((unsigned char)*start))
        ++start;
    if (strcmp(start, lib.last_input_text) == 0)
        return 0;
    /* Remembered before it is parsed, so an invalid text is tried once and not again at each poll. */
    strcpy(lib.last_input_text, start);
    char* end = NULL;
    /* Base 0 accepts hexadecimal, octal and decimal: 0x10, 020 and 16 are the same word. */
    unsigned long value = strtoul(start, &end, 0);
    /* Rejects text without a number, trailing characters and anything above 16 bits; the inputs
       then stay as they are. */
    if (end == start || *end != '\0' || value > 0xFFFFUL)
        return 0;
    *inputs = (unsigned int)value;
    return 1;
}

static void* library_thread(void* unused)
{
    (void)unused;
    lock_state();
    /* Each pass takes one step and starts over, so a stop request is noticed between steps.
       state_lock is held throughout except during the callback and the waits. */
    while (!lib.stopping) {
        if (lib.input_path[0] != '\0' && is_past(&lib.next_poll)) {
            unsigned int inputs = 0;
            if (read_input_file_locked(&inputs)) {
                change_request request = {0, inputs};
                queue_request_locked(request);
            }
            lib.next_poll = monotonic_after(INPUT_POLL_MS);
        }
        /* Comes before the requests, so that an event is announced before the next change is
           applied. */
        if (lib.announce_pending) {
            lib.announce_pending = 0;
            lib.announcing = 1;
            /* The first event of a start may already have been fetched before this thread got the
               lock; the callback is still told of at least one. */
            int pending = lib.event_count > 0 ? lib.event_count : 1;
            write_record_locked();
            /* The callback may call back into the library, which takes state_lock while
               callback_lock is held. Holding state_lock here would deadlock it. */
            unlock_state();
            pthread_mutex_lock(&callback_lock);
            if (callback_function != NULL)
                callback_function(pending);
            pthread_mutex_unlock(&callback_lock);
            lock_state();
            lib.announcing = 0;
            continue;
        }
        if (lib.request_count > 0) {
            change_request request = lib.requests[lib.request_head];
            lib.request_head = (lib.request_head + 1) % REQUEST_QUEUE_SIZE;
            --lib.request_count;
            apply_request_locked(request, 1);
            write_record_locked();
            continue;
        }
        /* Reached only with no announcement and no request left, which is what ctif_test_wait_idle
           waits for. */
        pthread_cond_broadcast(&idle_cond);
        /* With an input file the wait ends at the next poll; without one only a signal ends it. An
           early wake-up does no harm, since the loop checks everything again. */
        if (lib.input_path[0] != '\0')
            pthread_cond_timedwait(&wake_cond, &state_lock, &lib.next_poll);
        else
            pthread_cond_wait(&wake_cond, &state_lock);
    }
    unlock_state();
    return NULL;
}

/* Ends the library thread; with lifecycle_lock held, state_lock not held. */
static int stop_thread(void)
{
    lock_state();
    if (!lib.started) {
        unlock_state();
        return 0;
    }
    if (pthread_equal(pthread_self(), lib.thread)) {
        unlock_state();
        return -1; /* from the callback: the thread cannot join itself */
    }
    lib.stopping = 1;
    pthread_cond_broadcast(&wake_cond);
    pthread_t thread = lib.thread;
    /* The thread needs state_lock to see the stop flag and leave its loop, so joining with the
       lock held would never end. */
    unlock_state();
    pthread_join(thread, NULL);
    lock_state();
    /* Cleared only after the join, so inputs set in the meantime were still queued and are applied
       below. */
    lib.started = 0;
    lib.stopping = 0;
    while (lib.request_count > 0) {
        /* Leftover requests bring the inputs to their last requested state without input events. A
           raw request still pushes its event, which the reset of the event queue below discards. */
        apply_request_locked(lib.requests[lib.request_head], 0);
        lib.request_head = (lib.request_head + 1) % REQUEST_QUEUE_SIZE;
        --lib.request_count;
    }
    lib.event_head = 0;
    lib.event_count = 0;
    lib.announce_pending = 0;
    /* A stopped library counts as idle, so this releases anyone still in ctif_test_wait_idle. */
    pthread_cond_broadcast(&idle_cond);
    unlock_state();
    return 0;
}

/* ---- the library's calls ---- */

int ctif_set_callback(ctif_callback_t callback)
{
    int result = 0;
    lock_state();
    int forced = take_forced_locked(CTIF_CALL_SET_CALLBACK, &result);
    unlock_state();
    if (!forced) {
        if (callback == NULL) {
            result = -1;
        } else {
            /* Waits for a running callback to end before the function is replaced; state_lock is
               not held meanwhile, as that callback may need it. */
            pthread_mutex_lock(&callback_lock);
            callback_function = callback;
            pthread_mutex_unlock(&callback_lock);
        }
    }
    lock_state();
    if (!forced && result == 0)
        lib.has_callback = 1;
    log_call_locked(CTIF_CALL_SET_CALLBACK, 0, 0, result);
    unlock_state();
    return result;
}

int ctif_remove_callback(void)
{
    int result = 0;
    lock_state();
    int forced = take_forced_locked(CTIF_CALL_REMOVE_CALLBACK, &result);
    unlock_state();
    if (!forced) {
        pthread_mutex_lock(&callback_lock);
        callback_function = NULL;
        pthread_mutex_unlock(&callback_lock);
    }
    lock_state();
    /* A forced result leaves the callback installed, so events go on calling it. */
    if (!forced)
        lib.has_callback = 0;
    log_call_locked(CTIF_CALL_REMOVE_CALLBACK, 0, 0, result);
    unlock_state();
    return result;
}

int ctif_start(unsigned int mask)
{
    int result = 0;
    pthread_mutex_lock(&lifecycle_lock);
    lock_state();
    /* Starting a running library succeeds without effect: the mask is logged but start_argument
       keeps its value. */
    if (!take_forced_locked(CTIF_CALL_START, &result) && !lib.started) {
        copy_env_path(lib.input_path, "TARN_CTIF_INPUT_FILE");
        copy_env_path(lib.record_path, "TARN_CTIF_RECORD_FILE");
        unsigned int inputs = 0;
        /* The file's first word is taken over directly, not queued, and joins the starting event
           below. */
        if (read_input_file_locked(&inputs))
            lib.inputs = inputs;
        lib.next_poll = monotonic_after(INPUT_POLL_MS);
        lib.stopping = 0;
        /* The new thread blocks on state_lock, held here, until started and the first event are in
           place. */
        if (pthread_create(&lib.thread, NULL, library_thread, NULL) != 0) {
            result = -1;
        } else {
            lib.started = 1;
            lib.start_argument = mask;
            /* The inputs that are on when the library starts are its first event. */
            if (lib.inputs != 0)
                push_event_locked(lib.inputs);
            pthread_cond_broadcast(&wake_cond);
        }
    }
    log_call_locked(CTIF_CALL_START, mask, 0, result);
    unlock_state();
    pthread_mutex_unlock(&lifecycle_lock);
    return result;
}

/* Holds lifecycle_lock to the end, so that no start can come between the join and the log entry.
   Stopping a stopped library returns 0. */
int ctif_stop(void)
{
    int result = 0;
    pthread_mutex_lock(&lifecycle_lock);
    lock_state();
    int forced = take_forced_locked(CTIF_CALL_STOP, &result);
    unlock_state();
    if (!forced)
        result = stop_thread();
    lock_state();
    log_call_locked(CTIF_CALL_STOP, 0, 0, result);
    unlock_state();
    pthread_mutex_unlock(&lifecycle_lock);
    return result;
}

int ctif_contact_size(void)
{
    int result = 0;
    lock_state();
    if (!take_forced_locked(CTIF_CALL_CONTACT_SIZE, &result))
        result = lib.event_count;
    log_call_locked(CTIF_CALL_CONTACT_SIZE, 0, 0, result);
    unlock_state();
    return result;
}

/* Returns 0 when the queue is empty. A forced value leaves the queued events untouched. */
unsigned int ctif_get_contact(void)
{
    int forced_value = 0;
    unsigned int event = 0;
    lock_state();
    if (take_forced_locked(CTIF_CALL_GET_CONTACT, &forced_value)) {
        event = (unsigned int)forced_value;
    } else if (lib.event_count > 0) {
        event = lib.events[lib.event_head];
        lib.event_head = (lib.event_head + 1) % CTIF_MAX_EVENTS;
        --lib.event_count;
    }
    log_call_locked(CTIF_CALL_GET_CONTACT, 0, 0, event);
    unlock_state();
    return event;
}

/* Drops the stored frames but keeps the trigger mask. */
int ctif_485_all_reset_stop_cmd(void)
{
    int result = 0;
    lock_state();
    if (!take_forced_locked(CTIF_CALL_RESET_STOP_CMD, &result))
        lib.frame_count = 0;
    log_call_locked(CTIF_CALL_RESET_STOP_CMD, 0, 0, result);
    unlock_state();
    return result;
}

int ctif_485_set_mulitcast(int id, int length, const unsigned char* frame)
{
    int result = 0;
    lock_state();
    if (!take_forced_locked(CTIF_CALL_SET_MULITCAST, &result)) {
        /* -1 means a bad frame or length, -2 that all slots are taken; neither changes the stored
           frames. */
        if (frame == NULL || length < 1 || length > CTIF_MAX_FRAME_LENGTH) {
            result = -1;
        } else if (lib.frame_count == CTIF_MAX_FRAMES) {
            result = -2;
        } else {
            ctif_frame* slot = &lib.frames[lib.frame_count++];
            slot->id = id;
            slot->length = length;
            /* The bytes are copied, so the caller may reuse its buffer at once. */
            memcpy(slot->data, frame, (size_t)length);
        }
    }
    log_call_locked(CTIF_CALL_SET_MULITCAST, id, length, result);
    unlock_state();
    return result;
}

int ctif_485_set_trigger(unsigned int mask)
{
    int result = 0;
    lock_state();
    if (!take_forced_locked(CTIF_CALL_SET_TRIGGER, &result)) {
        /* Masks 1 to 0xF are accepted, that is inputs 1 to 4; a refused mask leaves the earlier
           one in force. */
        if (mask == 0 || mask > 0xFu)
            result = -1;
        else
            lib.trigger_mask = mask;
    }
    log_call_locked(CTIF_CALL_SET_TRIGGER, mask, 0, result);
    unlock_state();
    return result;
}

/* ---- test hooks ---- */

void ctif_test_reset(void)
{
    pthread_mutex_lock(&lifecycle_lock);
    /* The thread must have ended before the state is wiped. This goes past ctif_stop, so a forced
       stop result cannot prevent it. */
    stop_thread();
    pthread_mutex_lock(&callback_lock);
    callback_function = NULL;
    pthread_mutex_unlock(&callback_lock);
    lock_state();
    /* Also clears forced results, logs, file paths and the last input text, so the next start
       reads the input file as new. */
    memset(&lib, 0, sizeof(lib));
    unlock_state();
    pthread_mutex_unlock(&lifecycle_lock);
}

/* Returns -1 for more than 16 bits and -2 when the queue is full. On a running library 0 means
   queued, not yet applied; ctif_test_wait_idle waits for that. */
int ctif_test_set_inputs(unsigned int inputs)
{
    if (inputs > 0xFFFFu)
        return -1;
    lock_state();
    int result = submit_inputs_locked(inputs);
    unlock_state();
    return result;
}

int ctif_test_switch_input(int number, int on)
{
    if (number < 1 || number > CTIF_INPUT_COUNT)
        return -1;
    lock_state();
    /* Later queued changes are applied after this one, so build on the last. */
    unsigned int inputs = lib.inputs;
    for (int i = 0; i < lib.request_count; ++i) {
        const change_request* request = &lib.requests[(lib.request_head + i) % REQUEST_QUEUE_SIZE];
        if (!request->raw)
            inputs = request->value;
    }
    /* Input numbers start at 1: number 3 is bit 0x0004. */
    unsigned int bit = 1u << (number - 1);
    inputs = on ? (inputs | bit) : (inputs & ~bit);
    int result = submit_inputs_locked(inputs);
    unlock_state();
    return result;
}

unsigned int ctif_test_get_inputs(void)
{
    return read_unsigned(&lib.inputs);
}

/* Passes an event word through without changing the inputs; -1 when the library is stopped. */
int ctif_test_queue_event(unsigned int event)
{
    int result = -1;
    lock_state();
    if (lib.started) {
        change_request request = {1, event};
        result = queue_request_locked(request);
    }
    unlock_state();
    return result;
}

int ctif_test_wait_idle(int timeout_ms)
{
    lock_state();
    /* Fixed once before the loop, so that repeated wake-ups do not lengthen the wait. */
    struct timespec deadline = monotonic_after(timeout_ms);
    int busy = 1;
    for (;;) {
        busy = lib.started && (lib.request_count > 0 || lib.announce_pending || lib.announcing);
        if (!busy || pthread_cond_timedwait(&idle_cond, &state_lock, &deadline) != 0)
            break;
    }
    /* Looked at once more, since the work may have ended just as the time ran out. Events not yet
       fetched do not count as busy. */
    busy = lib.started && (lib.request_count > 0 || lib.announce_pending || lib.announcing);
    unlock_state();
    return busy ? -1 : 0;
}

/* Replaces an earlier forced result of the same call; a negative times lasts until cleared, and 0
   is ignored. */
void ctif_test_force_result(ctif_call call, int result, int times)
{
    if ((int)call < 0 || call >= CTIF_CALL_COUNT || times == 0)
        return;
    lock_state();
    lib.forced[call].active = 1;
    lib.forced[call].result = result;
    lib.forced[call].times = times;
    unlock_state();
}

void ctif_test_clear_forced(void)
{
    lock_state();
    memset(lib.forced, 0, sizeof(lib.forced));
    unlock_state();
}

const char* ctif_test_call_name(ctif_call call)
{
    if ((int)call < 0 || call >= CTIF_CALL_COUNT)
        return "";
    return call_names[call];
}

int ctif_test_call_count(ctif_call call)
{
    if ((int)call < 0 || call >= CTIF_CALL_COUNT)
        return 0;
    lock_state();
    int count = lib.call_counts[call];
    unlock_state();
    return count;
}

int ctif_test_call_log(ctif_call_record* out, int max)
{
    lock_state();
    int count = lib.call_log_count < max ? lib.call_log_count : max;
    if (count < 0)
        count = 0;
    /* Skips the older records: with 10 logged and max 3, records 7 to 9 are copied, oldest first. */
    int first = lib.call_log_count - count;
    for (int i = 0; out != NULL && i < count; ++i)
        out[i] = lib.calls[(lib.call_head + first + i) % CTIF_CALL_LOG_SIZE];
    unlock_state();
    return count;
}

/* Resets the counts with the log but keeps forced results; the record file shows this only at its
   next write. */
void ctif_test_clear_call_log(void)
{
    lock_state();
    lib.call_head = 0;
    lib.call_log_count = 0;
    memset(lib.call_counts, 0, sizeof(lib.call_counts));
    unlock_state();
}

int ctif_test_is_started(void)
{
    return read_int(&lib.started);
}

int ctif_test_has_callback(void)
{
    return read_int(&lib.has_callback);
}

int ctif_test_pending_events(void)
{
    return read_int(&lib.event_count);
}

/* Returns the number stored even if fewer were copied, so a result above max tells the caller that
   its array was too small. */
int ctif_test_stop_frames(ctif_frame* out, int max)
{
    lock_state();
    for (int i = 0; out != NULL && i < lib.frame_count && i < max; ++i)
        out[i] = lib.frames[i];
    int count = lib.frame_count;
    unlock_state();
    return count;
}

unsigned int ctif_test_trigger_mask(void)
{
    return read_unsigned(&lib.trigger_mask);
}

int ctif_test_fire_trigger(ctif_frame* out, int max)
{
    lock_state();
    int count = fire_trigger_locked(out, max);
    /* Firing logs no call, so the new count must be written to the record here. */
    write_record_locked();
    unlock_state();
    return count;
}

int ctif_test_fire_count(void)
{
    return read_int(&lib.fire_count);
}
