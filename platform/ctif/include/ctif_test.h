#ifndef TARN_CTIF_TEST_H
#define TARN_CTIF_TEST_H

/*
 * Test hooks of the contact-library stand-in; the box's library has none of
 * these. Tests switch the inputs, force the result of any call, and read the
 * call log, the registered stop frames and the trigger mask.
 *
 * In a running logger the same is reached through two environment
 * variables, read at each ctif_start:
 *   TARN_CTIF_INPUT_FILE  a file holding the 16 input bits as one number
 *                         ("0x5", "5"); read while the library runs (every
 *                         50 ms), a changed text switches the inputs.
 *   TARN_CTIF_RECORD_FILE a file the library rewrites after every call and
 *                         event: its state, frames, trigger and call log, one
 *                         "key value..." line each.
 * The trigger input fires when it switches off (the relay opens): the
 * registered frames are then counted as sent.
 */

#ifdef __cplusplus
extern "C" {
#endif

#define CTIF_INPUT_COUNT 16
#define CTIF_MAX_FRAME_LENGTH 126
#define CTIF_MAX_FRAMES 64
#define CTIF_MAX_EVENTS 1024
#define CTIF_CALL_LOG_SIZE 1024

typedef enum {
    CTIF_CALL_SET_CALLBACK,
    CTIF_CALL_REMOVE_CALLBACK,
    CTIF_CALL_START,
    CTIF_CALL_STOP,
    CTIF_CALL_CONTACT_SIZE,
    CTIF_CALL_GET_CONTACT,
    CTIF_CALL_RESET_STOP_CMD,
    CTIF_CALL_SET_MULITCAST,
    CTIF_CALL_SET_TRIGGER,
    CTIF_CALL_COUNT
} ctif_call;

/* One library call: its arguments (0 when it has none; the mask, the line id
 * and length, the trigger mask) and what it returned. */
typedef struct {
    ctif_call call;
    long long argument1;
    long long argument2;
    long long result;
} ctif_call_record;

typedef struct {
    int id;
    int length;
    unsigned char data[CTIF_MAX_FRAME_LENGTH];
} ctif_frame;

/* Stops the library and forgets everything: inputs, callback, events,
 * forced results, logs, frames, trigger, environment files. */
void ctif_test_reset(void);

/* Sets the 16 inputs (bit 0 is input 1). While the library runs its thread
 * queues the change as one event and calls the callback; while stopped only
 * the inputs change. -1 for bits above 16, -2 when the event queue is full. */
int ctif_test_set_inputs(unsigned int inputs);
/* Switches one input, 1 to 16. */
int ctif_test_switch_input(int number, int on);
unsigned int ctif_test_get_inputs(void);
/* Queues a raw event word as it is, without touching the inputs (while the
 * library runs). */
int ctif_test_queue_event(unsigned int event);
/* Waits until every change handed to the library has been queued and
 * announced through the callback. 0 when idle, -1 after the time-out. */
int ctif_test_wait_idle(int timeout_ms);

/* The next `times` calls (every call when times < 0) return result. A forced
 * result replaces the call: it has no effect, and for ctif_contact_size and
 * ctif_get_contact it is the answer (the queue stays as it is). */
void ctif_test_force_result(ctif_call call, int result, int times);
void ctif_test_clear_forced(void);

const char* ctif_test_call_name(ctif_call call);
/* Calls made since the last reset (counted beyond the log's size). */
int ctif_test_call_count(ctif_call call);
/* Copies up to max of the latest calls, oldest first; returns how many. */
int ctif_test_call_log(ctif_call_record* out, int max);
/* Empties the call log and the counts. */
void ctif_test_clear_call_log(void);

int ctif_test_is_started(void);
int ctif_test_has_callback(void);
int ctif_test_pending_events(void);

/* Copies up to max registered frames in registration order; returns how many
 * are registered. */
int ctif_test_stop_frames(ctif_frame* out, int max);
unsigned int ctif_test_trigger_mask(void);
/* Fires the trigger input: the frames the library sends, as
 * ctif_test_stop_frames gives them; -1 when no trigger input is selected. */
int ctif_test_fire_trigger(ctif_frame* out, int max);
/* How often the trigger fired (by a hook or by its input switching off). */
int ctif_test_fire_count(void);

#ifdef __cplusplus
}
#endif

#endif /* TARN_CTIF_TEST_H */
