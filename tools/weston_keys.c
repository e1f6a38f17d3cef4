/* A Weston module for the Wayland test: a keyboard for a compositor that has none (the headless
 * backend gives no seat), fed key codes through a FIFO, and a record of the focused window's
 * title. Loaded by tools/wayland_test.sh with `weston --modules=<path of this module>`.
 *
 *   VARN_WESTON_KEYS    a FIFO; each line is chords separated by blanks, a chord is Linux key
 *                       codes joined by '+' (29+31 is Ctrl+S), pressed in order and released
 *                       in reverse. Lines that arrive before a window has the keyboard wait.
 *   VARN_WESTON_TITLES  a file; every title the focused toplevel shows is appended, one a line.
 */
#define _GNU_SOURCE
#include <errno.h>
#include <fcntl.h>
#include <libweston-desktop/libweston-desktop.h>
#include <libweston/libweston.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>
#include <wayland-server-core.h>
#include <wayland-server-protocol.h>

/* The seat calls of libweston that its installed headers leave out (they are for backends);
 * the library exports them, with these declarations, in every release of libweston-10. */
void weston_seat_init(struct weston_seat* seat, struct weston_compositor* ec, const char* name);
int weston_seat_init_keyboard(struct weston_seat* seat, struct xkb_keymap* keymap);
void weston_seat_release(struct weston_seat* seat);
void notify_key(struct weston_seat* seat, const struct timespec* time, uint32_t key,
                enum wl_keyboard_key_state state, enum weston_key_state_update update_state);

struct varn_keys {
    struct weston_compositor* compositor;
    struct weston_seat seat;
    int fifo;
    struct wl_event_source* fifo_source;
    struct wl_event_source* timer;
    char pending[4096]; /* what came from the FIFO and is not typed yet */
    size_t pending_size;
    FILE* titles;
    char last_title[512];
    struct wl_listener destroy_listener;
};

enum { kTickMs = 20 };

static struct weston_surface* focused_surface(struct varn_keys* keys) {
    struct weston_keyboard* keyboard = weston_seat_get_keyboard(&keys->seat);
    return keyboard ? keyboard->focus : NULL;
}

static void press_chord(struct varn_keys* keys, const char* chord) {
    uint32_t codes[8];
    int count = 0;
    const char* p = chord;
    while (*p && count < 8) {
        char* end;
        unsigned long code = strtoul(p, &end, 10);
        if (end == p) break;
        codes[count++] = (uint32_t)code;
        p = *end == '+' ? end + 1 : end;
    }
    struct timespec now;
    for (int i = 0; i < count; i++) {
        weston_compositor_get_time(&now);
        notify_key(&keys->seat, &now, codes[i], WL_KEYBOARD_KEY_STATE_PRESSED,
                   STATE_UPDATE_AUTOMATIC);
    }
    for (int i = count - 1; i >= 0; i--) {
        weston_compositor_get_time(&now);
        notify_key(&keys->seat, &now, codes[i], WL_KEYBOARD_KEY_STATE_RELEASED,
                   STATE_UPDATE_AUTOMATIC);
    }
}

/* Types every complete line that is pending, once a window has the keyboard. */
static void type_pending(struct varn_keys* keys) {
    if (!focused_surface(keys)) return;
    char* line = keys->pending;
    char* newline;
    while ((newline = memchr(line, '\n', keys->pending_size - (size_t)(line - keys->pending)))) {
        *newline = '\0';
        for (char* chord = strtok(line, " \t"); chord; chord = strtok(NULL, " \t"))
            press_chord(keys, chord);
        line = newline + 1;
    }
    size_t rest = keys->pending_size - (size_t)(line - keys->pending);
    memmove(keys->pending, line, rest);
    keys->pending_size = rest;
}

static int on_fifo(int fd, uint32_t mask, void* data) {
    struct varn_keys* keys = data;
    for (;;) {
        size_t room = sizeof keys->pending - keys->pending_size;
        if (room == 0) {
            weston_log("varn-keys: a line longer than %zu bytes; dropped\n", sizeof keys->pending);
            keys->pending_size = 0;
            room = sizeof keys->pending;
        }
        ssize_t n = read(fd, keys->pending + keys->pending_size, room);
        if (n <= 0) break;
        keys->pending_size += (size_t)n;
    }
    type_pending(keys);
    return 0;
}

/* Records the focused toplevel's title when it changed, and types what waited for a focus. */
static int on_tick(void* data) {
    struct varn_keys* keys = data;
    struct weston_surface* surface = focused_surface(keys);
    if (surface && keys->titles && weston_surface_is_desktop_surface(surface)) {
        const char* title =
            weston_desktop_surface_get_title(weston_surface_get_desktop_surface(surface));
        if (title && strncmp(title, keys->last_title, sizeof keys->last_title) != 0) {
            snprintf(keys->last_title, sizeof keys->last_title, "%s", title);
            fprintf(keys->titles, "%s\n", title);
            fflush(keys->titles);
        }
    }
    type_pending(keys);
    wl_event_source_timer_update(keys->timer, kTickMs);
    return 0;
}

static void on_compositor_destroy(struct wl_listener* listener, void* data) {
    struct varn_keys* keys = wl_container_of(listener, keys, destroy_listener);
    wl_list_remove(&keys->destroy_listener.link);
    if (keys->fifo_source) wl_event_source_remove(keys->fifo_source);
    if (keys->timer) wl_event_source_remove(keys->timer);
    if (keys->fifo >= 0) close(keys->fifo);
    if (keys->titles) fclose(keys->titles);
    weston_seat_release(&keys->seat);
    free(keys);
}

WL_EXPORT int wet_module_init(struct weston_compositor* compositor, int* argc, char* argv[]) {
    const char* fifo_path = getenv("VARN_WESTON_KEYS");
    const char* titles_path = getenv("VARN_WESTON_TITLES");
    if (!fifo_path) {
        weston_log("varn-keys: VARN_WESTON_KEYS names no FIFO\n");
        return -1;
    }
    struct varn_keys* keys = calloc(1, sizeof *keys);
    if (!keys) return -1;
    keys->compositor = compositor;
    /* Read and write, so that the FIFO never reads as closed between two writers. */
    keys->fifo = open(fifo_path, O_RDWR | O_NONBLOCK | O_CLOEXEC);
    if (keys->fifo < 0) {
        weston_log("varn-keys: cannot open %s: %s\n", fifo_path, strerror(errno));
        free(keys);
        return -1;
    }
    if (titles_path) keys->titles = fopen(titles_path, "a");

    weston_seat_init(&keys->seat, compositor, "varn-keys");
    if (weston_seat_init_keyboard(&keys->seat, NULL) < 0) {
        weston_log("varn-keys: no keyboard for the seat\n");
        weston_seat_release(&keys->seat);
        close(keys->fifo);
        if (keys->titles) fclose(keys->titles);
        free(keys);
        return -1;
    }
    struct wl_event_loop* loop = wl_display_get_event_loop(compositor->wl_display);
    keys->fifo_source = wl_event_loop_add_fd(loop, keys->fifo, WL_EVENT_READABLE, on_fifo, keys);
    keys->timer = wl_event_loop_add_timer(loop, on_tick, keys);
    wl_event_source_timer_update(keys->timer, kTickMs);
    keys->destroy_listener.notify = on_compositor_destroy;
    wl_signal_add(&compositor->destroy_signal, &keys->destroy_listener);
    weston_log("varn-keys: keyboard seat ready, keys from %s\n", fifo_path);
    return 0;
}
