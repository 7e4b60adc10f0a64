#ifndef TARN_CTIF_H
#define TARN_CTIF_H

/*
 * The box's contact library as the logger calls it: up to 16 digital contact
 * inputs, read as a queue of change events, and stop frames that the library
 * sends by itself on the RS485 lines when its trigger input fires.
 *
 * Every call returns an int, 0 meaning success, except the two that return
 * data (ctif_contact_size, ctif_get_contact). The stand-in in this folder
 * implements this header; a build option links the box's own library
 * instead (see platform/CMakeLists.txt).
 */

#ifdef __cplusplus
extern "C" {
#endif

/* Called on the library's own thread when inputs have changed; the argument
 * is not 0. It must not call back into the library. */
typedef void (*ctif_callback_t)(int changed);

/* Registers the change callback (one at a time; a second call replaces it). */
int ctif_set_callback(ctif_callback_t callback);
/* Unregisters it; once this returns, the callback is not running and is not
 * called again. */
int ctif_remove_callback(void);

/* Starts the library on the inputs and outputs of the mask (the logger
 * passes 0xF000F). A second start while started changes nothing. */
int ctif_start(unsigned int mask);
/* Stops the library; pending events are dropped. Never from the callback. */
int ctif_stop(void);

/* The number of pending input events, or a negative error. */
int ctif_contact_size(void);
/* Takes the oldest pending event: the low 16 bits are the inputs switched on
 * (bit 0 is input 1), the high 16 bits the inputs switched off. 0 when no
 * event is pending. */
unsigned int ctif_get_contact(void);

/* Forgets every registered stop frame. */
int ctif_485_all_reset_stop_cmd(void);
/* Registers one stop frame (without its length bytes) for the line id; at
 * most 126 bytes. The name is spelt as the box's library spells it. */
int ctif_485_set_mulitcast(int id, int length, const unsigned char* frame);
/* Selects the trigger input: 0x1, 0x2, 0x4 or 0x8 for inputs 1 to 4. */
int ctif_485_set_trigger(unsigned int mask);

#ifdef __cplusplus
}
#endif

#endif /* TARN_CTIF_H */
