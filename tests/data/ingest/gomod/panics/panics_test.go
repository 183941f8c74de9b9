package panics

import "testing"

func TestBefore(t *testing.T) {}

func TestPanic(t *testing.T) {
	t.Log("about to index")
	Index(nil, 3)
}

func TestAfter(t *testing.T) {}
