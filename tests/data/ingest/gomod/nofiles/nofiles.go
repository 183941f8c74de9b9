package nofiles

func Nothing() {}
