/* The reference for closing the players: the same X requests as the platform layer's four
 * look-ups and posts, in plain C over one xcb connection made for the call, with nothing around
 * them (no session, no deadline). Times Count calls after a few untimed ones and prints one
 * microsecond figure a line.
 *
 *     bench_close_reference N
 */

#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>

#include <xcb/xcb.h>

enum { TEXT_LENGTH = 4096, FRAME_DEPTH = 4 };

/* The atoms learned on the call's connection; none until then. An atom lasts as long as the server. */
struct atoms {
    xcb_atom_t wm_state, net_name, protocols, delete_window, close_window;
};

/* Asks for the atom unless it is known; learn() reads the answer. */
struct atom_request {
    xcb_atom_t *atom;
    xcb_intern_atom_cookie_t cookie;
    int pending;
};

struct node {
    xcb_window_t window;
    int managed;
    int first_child; /* index of the first child; the children follow one another */
    int child_count;
};

static struct atom_request ask_atom(xcb_connection_t *c, xcb_atom_t *atom, const char *name, int only_if_exists)
{
    struct atom_request request = {atom, {0}, *atom == XCB_ATOM_NONE};
    if (request.pending) request.cookie = xcb_intern_atom(c, (uint8_t) only_if_exists, (uint16_t) strlen(name), name);
    return request;
}

static xcb_atom_t learn(xcb_connection_t *c, struct atom_request request)
{
    if (request.pending) {
        xcb_intern_atom_reply_t *reply = xcb_intern_atom_reply(c, request.cookie, NULL);
        *request.atom = reply ? reply->atom : XCB_ATOM_NONE;
        free(reply);
    }
    return *request.atom;
}

/* The children of a window, bottom first; the caller frees the array. */
static xcb_window_t *children_of(xcb_connection_t *c, xcb_query_tree_cookie_t cookie, int *count)
{
    xcb_query_tree_reply_t *reply = xcb_query_tree_reply(c, cookie, NULL);
    xcb_window_t *children = NULL;
    *count = 0;
    if (reply) {
        *count = xcb_query_tree_children_length(reply);
        children = malloc(sizeof *children * (size_t) (*count + 1));
        memcpy(children, xcb_query_tree_children(reply), sizeof *children * (size_t) *count);
        free(reply);
    }
    return children;
}

/* For each top-level window, the first window with WM_STATE in its subtree, depth first; the tree
 * read a level at a time. */
static void managed_clients(xcb_connection_t *c, xcb_window_t *windows, int count, xcb_atom_t wm_state)
{
    int capacity = count * 4 + 16, size = count, level_start = 0, depth, i;
    struct node *nodes = malloc(sizeof *nodes * (size_t) capacity);
    for (i = 0; i < count; ++i) {
        nodes[i].window = windows[i];
        nodes[i].managed = 0;
        nodes[i].child_count = 0;
    }
    for (depth = 0; level_start < size; ++depth) {
        int level_end = size, n = level_end - level_start;
        xcb_get_property_cookie_t *states = malloc(sizeof *states * (size_t) n);
        xcb_query_tree_cookie_t *trees = malloc(sizeof *trees * (size_t) n);
        for (i = 0; i < n; ++i)
            states[i] = xcb_get_property(c, 0, nodes[level_start + i].window, wm_state, XCB_GET_PROPERTY_TYPE_ANY, 0, 0);
        if (depth < FRAME_DEPTH)
            for (i = 0; i < n; ++i) trees[i] = xcb_query_tree(c, nodes[level_start + i].window);
        for (i = 0; i < n; ++i) {
            xcb_get_property_reply_t *reply = xcb_get_property_reply(c, states[i], NULL);
            nodes[level_start + i].managed = reply && reply->type != XCB_ATOM_NONE;
            free(reply);
        }
        if (depth < FRAME_DEPTH)
            for (i = 0; i < n; ++i) {
                int child_count, k;
                xcb_window_t *children = children_of(c, trees[i], &child_count);
                struct node *parent = &nodes[level_start + i];
                if (!parent->managed) {
                    if (size + child_count > capacity) {
                        capacity = (size + child_count) * 2;
                        nodes = realloc(nodes, sizeof *nodes * (size_t) capacity);
                        parent = &nodes[level_start + i];
                    }
                    parent->first_child = size;
                    parent->child_count = child_count;
                    for (k = 0; k < child_count; ++k) {
                        nodes[size].window = children[k];
                        nodes[size].managed = 0;
                        nodes[size].child_count = 0;
                        ++size;
                    }
                }
                free(children);
            }
        free(states);
        free(trees);
        level_start = level_end;
    }
    {
        int *stack = malloc(sizeof *stack * (size_t) (size + 1));
        for (i = 0; i < count; ++i) {
            int top = 0, k;
            stack[top++] = i;
            while (top > 0) {
                struct node *node = &nodes[stack[--top]];
                if (node->managed) {
                    windows[i] = node->window;
                    break;
                }
                for (k = node->child_count - 1; k >= 0; --k) stack[top++] = node->first_child + k;
            }
        }
        free(stack);
    }
    free(nodes);
}

/* Whether a property's value equals text; with split, either NUL-ended part of WM_CLASS does. */
static int property_matches(xcb_connection_t *c, xcb_get_property_cookie_t cookie, const char *text, int split)
{
    xcb_get_property_reply_t *reply = xcb_get_property_reply(c, cookie, NULL);
    int match = 0;
    if (reply && reply->type != XCB_ATOM_NONE) {
        const char *value = xcb_get_property_value(reply);
        size_t length = (size_t) xcb_get_property_value_length(reply), size = strlen(text);
        if (!split) {
            match = length == size && memcmp(value, text, size) == 0;
        } else {
            const char *end = memchr(value, '\0', length);
            size_t first = end ? (size_t) (end - value) : length;
            match = first == size && memcmp(value, text, size) == 0;
            if (!match && end) {
                const char *klass = end + 1;
                size_t rest = length - first - 1;
                if (rest > 0 && klass[rest - 1] == '\0') --rest;
                match = rest == size && memcmp(klass, text, size) == 0;
            }
        }
    }
    free(reply);
    return match;
}

/* The property request at asked[index], read once; pending[index] tells it has not been. */
static int read_matches(xcb_connection_t *c, xcb_get_property_cookie_t *asked, char *pending, int index,
                        const char *text, int split)
{
    if (!pending[index]) return 0;
    pending[index] = 0;
    return property_matches(c, asked[index], text, split);
}

static xcb_window_t find_window(xcb_connection_t *c, xcb_window_t root, struct atoms *known, const char *class_name,
                                const char *title)
{
    xcb_query_tree_cookie_t tree = xcb_query_tree(c, root);
    struct atom_request wm_state_asked = ask_atom(c, &known->wm_state, "WM_STATE", 1);
    struct atom_request net_name_asked = ask_atom(c, &known->net_name, "_NET_WM_NAME", 1);
    struct atom_request protocols_asked = ask_atom(c, &known->protocols, "WM_PROTOCOLS", 1);
    struct atom_request delete_asked = ask_atom(c, &known->delete_window, "WM_DELETE_WINDOW", 1);
    struct atom_request close_asked = ask_atom(c, &known->close_window, "_NET_CLOSE_WINDOW", 1);
    int count, i;
    xcb_window_t *windows = children_of(c, tree, &count), found = XCB_WINDOW_NONE;
    xcb_atom_t wm_state = learn(c, wm_state_asked), net_name = learn(c, net_name_asked);
    xcb_get_property_cookie_t *asked;
    char *pending;
    learn(c, protocols_asked);
    learn(c, delete_asked);
    learn(c, close_asked);
    for (i = 0; i < count / 2; ++i) {
        xcb_window_t swap = windows[i];
        windows[i] = windows[count - 1 - i];
        windows[count - 1 - i] = swap;
    }
    if (wm_state != XCB_ATOM_NONE) managed_clients(c, windows, count, wm_state);
    asked = malloc(sizeof *asked * (size_t) (count * 3 + 1));
    pending = calloc((size_t) (count * 3 + 1), 1);
    for (i = 0; i < count; ++i) {
        if (class_name) {
            asked[3 * i] = xcb_get_property(c, 0, windows[i], XCB_ATOM_WM_CLASS, XCB_GET_PROPERTY_TYPE_ANY, 0, TEXT_LENGTH);
            pending[3 * i] = 1;
        }
        if (title && net_name != XCB_ATOM_NONE) {
            asked[3 * i + 1] = xcb_get_property(c, 0, windows[i], net_name, XCB_GET_PROPERTY_TYPE_ANY, 0, TEXT_LENGTH);
            pending[3 * i + 1] = 1;
        }
        if (title) {
            asked[3 * i + 2] = xcb_get_property(c, 0, windows[i], XCB_ATOM_WM_NAME, XCB_GET_PROPERTY_TYPE_ANY, 0, TEXT_LENGTH);
            pending[3 * i + 2] = 1;
        }
    }
    for (i = 0; i < count && found == XCB_WINDOW_NONE; ++i) {
        if (class_name && !read_matches(c, asked, pending, 3 * i, class_name, 1)) continue;
        if (title && !read_matches(c, asked, pending, 3 * i + 1, title, 0) &&
            !read_matches(c, asked, pending, 3 * i + 2, title, 0))
            continue;
        found = windows[i];
    }
    for (i = 0; i < count * 3; ++i)
        if (pending[i]) xcb_discard_reply(c, asked[i].sequence);
    free(pending);
    free(asked);
    free(windows);
    return found;
}

static void post_close(xcb_connection_t *c, xcb_window_t root, struct atoms *known, xcb_window_t window)
{
    struct atom_request protocols_asked = ask_atom(c, &known->protocols, "WM_PROTOCOLS", 0);
    struct atom_request delete_asked = ask_atom(c, &known->delete_window, "WM_DELETE_WINDOW", 0);
    struct atom_request close_asked = ask_atom(c, &known->close_window, "_NET_CLOSE_WINDOW", 0);
    xcb_atom_t protocols = learn(c, protocols_asked), delete_window = learn(c, delete_asked);
    xcb_atom_t close_window = learn(c, close_asked);
    xcb_get_property_reply_t *list =
        xcb_get_property_reply(c, xcb_get_property(c, 0, window, protocols, XCB_GET_PROPERTY_TYPE_ANY, 0, TEXT_LENGTH), NULL);
    xcb_client_message_event_t event;
    int listed = 0;
    uint32_t i;
    if (list && list->type == XCB_ATOM_ATOM && list->format == 32) {
        const xcb_atom_t *atoms = xcb_get_property_value(list);
        for (i = 0; i < list->value_len; ++i) listed = listed || atoms[i] == delete_window;
    }
    free(list);
    memset(&event, 0, sizeof event);
    event.response_type = XCB_CLIENT_MESSAGE;
    event.format = 32;
    event.window = window;
    if (listed) {
        event.type = protocols;
        event.data.data32[0] = delete_window;
        xcb_send_event(c, 0, window, XCB_EVENT_MASK_NO_EVENT, (const char *) &event);
    } else {
        event.type = close_window;
        event.data.data32[1] = 2;
        xcb_send_event(c, 0, root, XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                       (const char *) &event);
    }
}

static void close_players(void)
{
    static const char *const classes[] = {"screenClass", "MediaPlayerClassicW", "TfmTindal"};
    int screen = 0, i;
    struct atoms known = {XCB_ATOM_NONE, XCB_ATOM_NONE, XCB_ATOM_NONE, XCB_ATOM_NONE, XCB_ATOM_NONE};
    xcb_connection_t *c = xcb_connect(NULL, &screen);
    xcb_screen_iterator_t roots;
    xcb_window_t root, window;
    if (xcb_connection_has_error(c)) {
        xcb_disconnect(c);
        return;
    }
    roots = xcb_setup_roots_iterator(xcb_get_setup(c));
    for (i = 0; i < screen; ++i) xcb_screen_next(&roots);
    root = roots.data->root;
    for (i = 0; i < 3; ++i)
        if ((window = find_window(c, root, &known, classes[i], NULL)) != XCB_WINDOW_NONE)
            post_close(c, root, &known, window);
    if ((window = find_window(c, root, &known, NULL, "MainWindow_Quillmarch8602")) != XCB_WINDOW_NONE)
        post_close(c, root, &known, window);
    /* Everything read before the close, so that the server handles the last request. */
    free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), NULL));
    xcb_disconnect(c);
}

static double now_us(void)
{
    struct timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return (double) t.tv_sec * 1e6 + (double) t.tv_nsec / 1e3;
}

int main(int argc, char **argv)
{
    int count, i;
    double *micros;
    if (argc != 2 || (count = atoi(argv[1])) <= 0) {
        fprintf(stderr, "usage: %s N\n", argv[0]);
        return 2;
    }
    for (i = 0; i < 20; ++i) close_players();
    micros = malloc(sizeof *micros * (size_t) count);
    for (i = 0; i < count; ++i) {
        double start = now_us();
        close_players();
        micros[i] = now_us() - start;
    }
    for (i = 0; i < count; ++i) printf("%.1f\n", micros[i]);
    free(micros);
    return 0;
}
